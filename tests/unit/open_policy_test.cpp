#include "conversion/open_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenlow {
namespace {

TEST(OpenPolicy, OnlyNetworkSchemesAreHandedOver) {
  struct Case { std::string address; bool openable; };
  const std::vector<Case> cases = {
      // Every listed scheme, in any letter case, then anything at all.
      {"http://example.com/a b", true}, {"HTTPS://x", true}, {"Ftp://x", true},
      {"ftps://x", true}, {"sftp://x", true}, {"magnet:?xt=urn:btih:0", true},
      {"ed2k://|file|a|1|0|/", true}, {"thunder://QUFodHRwOi8vYVpa", true},
      {"qqdl://aHR0cDovL2E=", true}, {"FlashGet://x", true}, {"mms://x", true},
      {"rtsp://x", true}, {"http:", true},
      {"http://a/\xc1\xb4\xbd\xd3", true},  // GBK bytes after the scheme
      // Local programs and files, other handlers, and what is no address.
      {"C:\\Windows\\System32\\cmd.exe", false}, {"c:/x.exe", false},
      {"\\\\host\\share\\setup.exe", false}, {"file:///home/u/run.sh", false},
      {"FILE://x", false}, {"ms-msdt:/id PCWDiagnostic", false},
      {"search-ms:query=x", false}, {"javascript:alert(1)", false},
      {"--help", false}, {"-x http://a", false}, {"setup.exe", false},
      {"./run.sh", false}, {"/usr/bin/xterm", false}, {"", false},
      // Near misses: the scheme must be whole and stand at the very start.
      {"https", false}, {"httpx://a", false}, {"htt://a", false}, {"xhttp://a", false},
      {" http://a", false}, {"\nhttp://a", false}, {"http ://a", false},
      {"http\xc1://a", false}, {"\xc8\xd8http://a", false}, {std::string("h\0ttp://a", 9), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(IsOpenableAddress(c.address), c.openable);
  }
}

}  // namespace
}  // namespace quenlow
