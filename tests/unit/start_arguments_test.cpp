/*
 * Checks how the program's start arguments become a request: a window, a link, a registration
 * change or a usage error. The platform is passed in as a flag, so a single run covers the Windows
 * and the other rules on whatever system builds it. The first test goes through the parser case by
 * case, the second looks at the usage text.
 */
#include "app/start_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenlow {
namespace {

using Kind = StartRequest::Kind;

TEST(StartArguments, OneLinkOrNothingElseThanTheWindowsOptions) {
  struct Case {
    std::vector<std::string> args;
    bool windows;
    Kind kind;
    std::string link;
  };
  const std::string link = "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=&1";
  const std::vector<Case> cases = {
      {{}, false, Kind::Window, ""},
      {{}, true, Kind::Window, ""},
      {{link}, false, Kind::Link, link},
      {{link}, true, Kind::Link, link},
      // Whatever the one argument holds, it is the input box's text.
      {{"输入"}, false, Kind::Link, "输入"},
      {{""}, false, Kind::Link, ""},
      {{"/register"}, false, Kind::Link, "/register"},  // a path-like text on Linux
      {{"/register"}, true, Kind::Register, ""},
      {{"/REGISTER"}, true, Kind::Register, ""},
      {{"/Unregister"}, true, Kind::Unregister, ""},
      // Option-like texts and more than one argument are usage errors.
      {{"-h"}, false, Kind::Usage, ""},
      {{"--help"}, true, Kind::Usage, ""},
      {{"-"}, false, Kind::Usage, ""},
      {{"/x"}, true, Kind::Usage, ""},
      {{"/registerx"}, true, Kind::Usage, ""},
      {{link, link}, false, Kind::Usage, ""},
      {{"/register", link}, true, Kind::Usage, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.args.size() << " args, first ["
                                    << (c.args.empty() ? "" : c.args[0]) << "], windows "
                                    << c.windows);
    const StartRequest request = ParseStartArguments(c.args, c.windows);
    EXPECT_EQ(request.kind, c.kind);
    // Compared in every case, so a request of another kind must leave the link empty.
    EXPECT_EQ(request.link, c.link);
  }
}

TEST(StartArguments, UsageNamesTheOptionsOfItsPlatform) {
  // "/unregister" does not contain "/register", since the slash is followed by "un", so each
  // search proves its own option is named.
  EXPECT_NE(StartUsage(true).find("/register"), std::string_view::npos);
  EXPECT_NE(StartUsage(true).find("/unregister"), std::string_view::npos);
  EXPECT_EQ(StartUsage(false).find("/register"), std::string_view::npos);
}

}  // namespace
}  // namespace quenlow
