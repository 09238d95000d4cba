#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/console.h"

int main(int argc, char** argv) {
  quenlow::cli::PrepareStandardStreams();
  std::ios::sync_with_stdio(false);
  // Large buffers: a batch of links, or one very long link, moves in few reads.
  static char input[1 << 20], output[1 << 20];
  std::cin.rdbuf()->pubsetbuf(input, sizeof input);
  std::cout.rdbuf()->pubsetbuf(output, sizeof output);
  std::vector<std::string> args(argv + 1, argv + argc);
  return quenlow::cli::Run(args, std::cin, std::cout, std::cerr);
}
