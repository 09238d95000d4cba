/*
 * Calls UseUsersLanguage before anything else, then hands the arguments and standard streams to
 * Run, whose result becomes the exit status.
 */
#include <string>
#include <vector>

#include "cli/cli.h"
#include "messages/messages.h"

int main(int argc, char** argv) {
  quenlow::messages::UseUsersLanguage();
  const auto in = quenlow::cli::StandardInput();
  const auto out = quenlow::cli::StandardOutput();
  const auto err = quenlow::cli::StandardError();
  return quenlow::cli::Run(quenlow::cli::Arguments(argc, argv), *in, *out, *err);
}
