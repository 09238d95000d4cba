// aria2's input file and RPC options for one address, from the core's safe
// names: the lines each address gets, and what is said of what is left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "downloader/aria2_input.h"

namespace quenlow::downloader {
namespace {

const std::string kGbkName = "\xb5\xda\xd2\xbb\xbc\xaf.rmvb";  // 第一集.rmvb in GBK

TEST(Aria2Input, LinesForEachAddress) {
  struct Entry {
    std::string address, name, folder, referer;
    std::string lines;
    std::vector<std::string> warnings;
  };
  const std::string noFile = "the address names no file to save in its folder; aria2 saves it in the download folder";
  const std::string noReferer = "the task list's referer is not an http or https address; not sent";
  const std::vector<Entry> entries = {
      {"http://a/b.zip", "", "", "", "http://a/b.zip\n", {}},
      {"http://a/" + kGbkName, "", "", "", "http://a/%B5%DA%D2%BB%BC%AF.rmvb\n  out=第一集.rmvb\n", {}},
      {"http://a/%B5%DA%D2%BB%BC%AF.rmvb?x=1", "", "", "", "http://a/%B5%DA%D2%BB%BC%AF.rmvb?x=1\n  out=第一集.rmvb\n", {}},
      {"http://a/%E7%AC%AC.mp4", "", "", "", "http://a/%E7%AC%AC.mp4\n", {}},
      {"http://a/x y.zip", "第01集.mp4", "第一季", "https://s/p?q=1",
       "http://a/x%20y.zip\n  out=第一季/第01集.mp4\n  referer=https://s/p?q=1\n", {}},
      // What aria2 does not fetch, between two of a list that names a referer.
      {"ed2k://|file|b|1|h|/", "b", "", "https://s/p?q=1", "", {}},
      {"http://a/c.zip", "c.zip", "", "https://s/p?q=1", "http://a/c.zip\n  out=c.zip\n  referer=https://s/p?q=1\n", {}},
      {"ftp://a/b.mkv", "", "花絮", "", "ftp://a/b.mkv\n  out=花絮/b.mkv\n", {}},
      {"http://a/b.zip", "", "", "ftp://r/", "http://a/b.zip\n", {noReferer}},
      {"http://a/b.zip", "", "", "http://r/\nout=../../x", "http://a/b.zip\n  referer=http://r/%0Aout=../../x\n", {}},
      {"http://a/", "", "花絮", "", "http://a/\n", {noFile}},
      // Neither warning takes the other's place.
      {"http://a/", "", "花絮", "javascript:x", "http://a/\n", {noFile, noReferer}},
      {"ed2k://|file|a|1|h|/", "a", "", "", "", {}},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.address);
    const Aria2Input input = Aria2Lines(e.address, e.name, e.folder, e.referer);
    EXPECT_EQ(input.lines, e.lines);
    EXPECT_EQ(input.why != nullptr, e.lines.empty());
    EXPECT_EQ(std::vector<std::string>(input.warnings.begin(), input.warnings.end()), e.warnings);
  }
  // One input kept from address to address (as a list's tasks are written)
  // says of each what a new one says, whatever came before it.
  for (const bool reversed : {false, true}) {
    Aria2Input kept;
    for (std::size_t k = 0; k < 3 * entries.size(); ++k) {
      const std::size_t n = k / 3 % entries.size();  // each three times in a row
      const Entry& e = entries[reversed ? entries.size() - 1 - n : n];
      SCOPED_TRACE(e.address + " after others");
      Aria2Lines(kept, e.address, e.name, e.folder, e.referer);
      const Aria2Input fresh = Aria2Lines(e.address, e.name, e.folder, e.referer);
      EXPECT_EQ(kept.lines, fresh.lines);
      EXPECT_EQ(kept.uri, fresh.uri);
      EXPECT_EQ(kept.out, fresh.out);
      EXPECT_EQ(kept.referer, fresh.referer);
      EXPECT_EQ(kept.why, fresh.why);
      EXPECT_EQ(kept.warnings, fresh.warnings);
    }
  }
}

}  // namespace
}  // namespace quenlow::downloader
