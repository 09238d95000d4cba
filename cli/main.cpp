#include <string>
#include <vector>

#include "cli/cli.h"
#include "downloader/local_trust.h"
#include "messages/messages.h"

int main(int argc, char** argv) {
  // The desktop's programs (xdg-user-dir) from where programs are kept,
  // never from the folder a script runs in.
  quenlow::downloader::KeepAbsoluteSearchPath();
  quenlow::messages::UseUsersLanguage();
  const auto in = quenlow::cli::StandardInput();
  const auto out = quenlow::cli::StandardOutput();
  const auto err = quenlow::cli::StandardError();
  return quenlow::cli::Run(quenlow::cli::Arguments(argc, argv), *in, *out, *err);
}
