/*
 * Checks, on literal byte strings, which sequences count as UTF-8 and how text moves to and from
 * GB18030. Bad GB18030 input turns into U+FFFD, while bad UTF-8 input gives no result at all.
 */
#include "conversion/charset.h"

#include <gtest/gtest.h>

namespace quenlow::charset {
namespace {

TEST(Charset, TellsUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    bool utf8;
  };
  // The refused bytes are well formed at first sight: C0 AF would spell '/' in two bytes, and F4
  // 90 80 80 would be 0x110000.
  const Case cases[] = {
      {"ASCII", "http://a/", true},
      {"Chinese", "\xe4\xb8\xad\xe6\x96\x87", true},
      {"four bytes", "\xf0\x9f\x98\x80", true},
      {"GBK", "\xd6\xd0\xce\xc4", false},
      {"overlong", "\xc0\xaf", false},
      {"overlong three", "\xe0\x80\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false},
      {"cut short", "\xe4\xb8", false},
      {"lone continuation", "\x80", false},
      {"empty", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsUtf8(c.bytes), c.utf8);
  }
}

TEST(Charset, ConvertsGb18030BothWays) {
  EXPECT_EQ(Gb18030ToUtf8("a\xd6\xd0\xce\xc4z"), "a中文z");
  // A four-byte GB18030 sequence (U+00B8) and ones that are no character.
  EXPECT_EQ(Gb18030ToUtf8("\x81\x30\x86\x30"), "\xc2\xb8");
  EXPECT_EQ(Gb18030ToUtf8("a\xff"), "a\xef\xbf\xbd");
  EXPECT_EQ(Gb18030ToUtf8("\xd6"), "\xef\xbf\xbd");
  EXPECT_EQ(Utf8ToGb18030("a中文z"), "a\xd6\xd0\xce\xc4z");
  EXPECT_EQ(Utf8ToGb18030("😀"), "\x94\x39\xfc\x36");
  EXPECT_EQ(Utf8ToGb18030("\xd6\xd0"), std::nullopt);
  // GBK bytes are converted, and text that is UTF-8 already comes back unchanged.
  EXPECT_EQ(AsUtf8("\xd6\xd0\xce\xc4"), "中文");
  EXPECT_EQ(AsUtf8("中文"), "中文");
}

}  // namespace
}  // namespace quenlow::charset
