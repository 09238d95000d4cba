// quenlow-cli: the link conversion for scripts and batches.
#pragma once

#include <string>
#include <vector>

#include "cli/io.h"

namespace quenlow::cli {

// Runs the command line `args` (without the program name) against the given
// streams and returns the exit status: 0 all converted, 1 some record rejected
// or reading or writing failed, 2 usage error.
int Run(const std::vector<std::string>& args, Input& in, Output& out, Output& err);

}  // namespace quenlow::cli
