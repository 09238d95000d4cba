// What the standard streams need on each system before records flow.
#pragma once

namespace quenlow::cli {

// Records are bytes: no newline translation. Messages are UTF-8, shown right
// on a terminal or console.
void PrepareStandardStreams();

}  // namespace quenlow::cli
