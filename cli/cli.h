// quenlow-cli: the link conversion for scripts and batches.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace quenlow::cli {

// Runs the command line `args` (without the program name) against the given
// streams and returns the exit status: 0 all converted, 1 some record rejected
// or output failed, 2 usage error.
int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err);

}  // namespace quenlow::cli
