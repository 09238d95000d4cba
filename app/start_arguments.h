// What a start of the window was asked to do by its command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenlow {

struct StartRequest {
  enum class Kind {
    Window,      // no argument: a window of its own, as always
    Link,        // one link: the window with it converted, or hand it to a running one
    Register,    // Windows: become the current user's handler of flashget: links
    Unregister,  // Windows: stop being it
    Usage,       // anything else: say how to start it, exit 2
  };
  Kind kind = Kind::Window;
  std::string link;
};

// `args` without the program's name. `windowsOptions`: /register and
// /unregister are understood (in any letter case), and '/' starts an option as
// '-' does.
StartRequest ParseStartArguments(const std::vector<std::string>& args, bool windowsOptions);

// The usage text (UTF-8) for the message box and standard error.
std::string_view StartUsage(bool windowsOptions);

}  // namespace quenlow
