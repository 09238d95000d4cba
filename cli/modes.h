// quenlow-cli's three modes, each over its inputs: records (the links given,
// or the lines of standard input), scanning free text, and writing links.
// Each returns the exit status of its reading; the converter keeps whether
// any record failed.
#pragma once

#include "cli/converter.h"
#include "cli/io.h"
#include "cli/options.h"

namespace quenlow::cli {

int ConvertAll(const Options& options, Input& in, Converter& converter, BufferedOutput& out, Output& err);
int ScanAll(const Options& options, Input& standardInput, Converter& converter, BufferedOutput& out,
            Output& err);
int EncodeAll(const Options& options, Input& in, Converter& converter, Output& err);

}  // namespace quenlow::cli
