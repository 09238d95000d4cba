#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  // Records are bytes: no CRLF translation, and Ctrl-Z is not an end.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
  // Large buffers: a batch of links, or one very long link, moves in few reads.
  static char input[1 << 20], output[1 << 20];
  std::cin.rdbuf()->pubsetbuf(input, sizeof input);
  std::cout.rdbuf()->pubsetbuf(output, sizeof output);
  std::vector<std::string> args(argv + 1, argv + argc);
  return quenlow::cli::Run(args, std::cin, std::cout, std::cerr);
}
