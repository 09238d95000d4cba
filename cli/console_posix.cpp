#include "cli/console.h"

namespace quenlow::cli {

void PrepareStandardStreams() {}  // bytes pass unchanged, and terminals take UTF-8

}  // namespace quenlow::cli
