#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "conversion/byte_string.h"
#include "conversion/display.h"
#include "conversion/link_conversion.h"

namespace quenlow {
namespace {

TEST(ByteString, UpperCaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(bytes::UpperCase("Flashget://a-z[]{}"), "FLASHGET://A-Z[]{}");
  EXPECT_EQ(bytes::UpperCase("\xc1\xb4\xe0\xfa"), "\xc1\xb4\xe0\xfa");
  EXPECT_EQ(bytes::UpperCase(""), "");
}

TEST(ByteString, FindCopyDeleteInsertClip) {
  struct FindCase { const char* needle; const char* text; std::ptrdiff_t expected; };
  for (const FindCase& c : std::vector<FindCase>{
           {"b", "abcb", 2}, {"abcb", "abcb", 1}, {"x", "abc", 0}, {"", "abc", 0},
           {"abcd", "abc", 0}, {"", "", 0}}) {
    SCOPED_TRACE(testing::Message() << c.needle << " in " << c.text);
    EXPECT_EQ(bytes::Find(c.needle, c.text), c.expected);
  }

  struct EditCase { std::ptrdiff_t position, count; const char* copy; const char* afterDelete; };
  // On "abcdef".
  for (const EditCase& c : std::vector<EditCase>{
           {1, 2, "ab", "cdef"},
           {0, 2, "ab", "abcdef"},      // copy counts 0 as 1; delete ignores it
           {-5, 1, "a", "abcdef"},
           {5, 10, "ef", "abcd"},       // clipped at the end
           {6, 1, "f", "abcde"},
           {7, 1, "", "abcdef"},        // past the end
           {2, 0, "", "abcdef"},
           {2, -1, "", "abcdef"},
           {PTRDIFF_MAX, PTRDIFF_MAX, "", "abcdef"},
           {1, PTRDIFF_MAX, "abcdef", ""}}) {
    SCOPED_TRACE(testing::Message() << "position " << c.position << " count " << c.count);
    EXPECT_EQ(bytes::Copy("abcdef", c.position, c.count), c.copy);
    std::string text = "abcdef";
    bytes::Delete(text, c.position, c.count);
    EXPECT_EQ(text, c.afterDelete);
  }

  struct InsertCase { std::ptrdiff_t position; const char* expected; };
  for (const InsertCase& c : std::vector<InsertCase>{
           {1, "XYabc"}, {0, "XYabc"}, {PTRDIFF_MIN, "XYabc"}, {2, "aXYbc"}, {4, "abcXY"},
           {5, "abcXY"}, {PTRDIFF_MAX, "abcXY"}}) {
    SCOPED_TRACE(c.position);
    std::string text = "abc";
    bytes::Insert("XY", text, c.position);
    EXPECT_EQ(text, c.expected);
  }
}

std::string Numbered(std::size_t length) {
  std::string text(length, '\0');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('!' + i % 90);
  return text;
}

TEST(ShortenForDisplay, KeepsHeadAndTailAroundTheMarker) {
  struct Case { std::size_t length; std::size_t head, tail; };
  const std::vector<Case> cases = {
      {42, 0, 39}, {43, 1, 38}, {70, 14, 25}, {100, 29, 10},
      {119, 39, 0}, {120, 39, 0}, {121, 40, 0}, {200, 79, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string text = Numbered(c.length);
    const std::string expected = text.substr(0, c.head) + std::string(ElisionMarker) +
                                 text.substr(c.length - c.tail);
    EXPECT_EQ(ShortenForDisplay(text, DisplayLimit), expected);
  }
}

TEST(ShortenForDisplay, ShortTextsPassUnchanged) {
  for (std::size_t length = 0; length < 42; ++length) {
    const std::string text = Numbered(length);
    EXPECT_EQ(ShortenForDisplay(text, DisplayLimit), text) << length;
  }
}

TEST(ShortenForDisplay, FollowsTheClosedFormForEveryLength) {
  for (std::size_t length = 42; length <= 400; ++length) {
    SCOPED_TRACE(length);
    const std::string text = Numbered(length);
    const std::size_t head = (length - 39) / 2 - 1;
    const std::string tail = length <= 120 ? text.substr(length - (40 - (length - 39) / 2)) : "";
    EXPECT_EQ(ShortenForDisplay(text, DisplayLimit),
              text.substr(0, head) + std::string(ElisionMarker) + tail);
  }
}

TEST(ShortenForDisplay, ExtremeLimitsAreDefined) {
  const std::string marker(ElisionMarker);
  EXPECT_EQ(ShortenForDisplay("abc", INT32_MAX), "abc");
  // n = L + 3 - limit is huge: the cut starts past the end and the marker is appended.
  EXPECT_EQ(ShortenForDisplay("abc", INT32_MIN), "abc" + marker);
  EXPECT_EQ(ShortenForDisplay("", INT32_MIN), marker);
  EXPECT_EQ(ShortenForDisplay("", 0), marker);
  EXPECT_EQ(ShortenForDisplay("abcdef", 1), "abc" + marker);  // n = 8, cut from 4
}

// Repeated removal of the leftmost marker, step for step.
std::string StripMarkersStepwise(std::string text) {
  const std::string marker = bytes::UpperCase(PayloadMarker);
  do {
    bytes::Delete(text, bytes::Find(marker, text), static_cast<std::ptrdiff_t>(marker.size()));
  } while (bytes::Find(marker, text) != 0);
  return text;
}

TEST(StripMarkers, MatchesLeftmostRemovalOnRandomText) {
  std::mt19937 rng(42);
  // Pieces that tend to form, split and rejoin markers.
  const std::vector<std::string> pieces = {"[FLASHGET]", "[FLASH", "GET]", "[", "]", "F",
                                           "x", "[flashget]", "[FLA", "SHGET]"};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int k = static_cast<int>(rng() % 12); k > 0; --k) text += pieces[rng() % pieces.size()];
    SCOPED_TRACE(text);
    ASSERT_EQ(StripMarkers(text), StripMarkersStepwise(text));
  }
}

TEST(ConvertLink, RejectsInputWithoutThePrefix) {
  for (const char* input : {"", "输入", "\xca\xe4\xc8\xeb", "Flashget:/", "Flashget//YWJj",
                            "http://example.com/", "Flash get://YWJj"}) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(ConvertLink(input).has_value());
  }
}

TEST(ConvertLink, DecodesAndStripsMarkers) {
  struct Case { const char* name; std::string input; std::string address; };
  const std::vector<Case> cases = {
      {"markers around", "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=", "abc"},
      {"lower-case prefix and suffix", "flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=&1", "abc"},
      {"upper-case prefix", "FLASHGET://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=", "abc"},
      {"mixed-case prefix", "fLaShGeT://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=", "abc"},
      {"prefix only", "Flashget://", ""},
      {"not base64", "Flashget://!!!", ""},
      // "[flashget]http://a[flashget]"
      {"lower-case marker kept", "Flashget://W2ZsYXNoZ2V0XWh0dHA6Ly9hW2ZsYXNoZ2V0XQ==",
       "[flashget]http://a[flashget]"},
      // "[FLASH[FLASHGET]GET]": the inner marker goes, then the joined outer one.
      {"nested marker", "Flashget://W0ZMQVNIW0ZMQVNIR0VUXUdFVF0=", ""},
      {"line breaks", "Flashget://W0ZMQVNI\r\nR0VUXWFiY1tG\nTEFTSEdFVF0=", "abc"},
      {"ampersand suffix", "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0&refid=3", "abc"},
      // The payload starts after the prefix wherever it stands.
      {"leading blanks", "  Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=", "abc"},
      {"leading label", "\xc1\xb4\xbd\xd3\xa3\xba" "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=",
       "abc"},
      {"second prefix ends payload", "Flashget://YWJj Flashget://ZGVm", "abc"},
      // Decoded bytes are kept as they are: GBK "链接" inside markers.
      {"gbk address", "Flashget://W0ZMQVNIR0VUXcG0vdNbRkxBU0hHRVRd", "\xc1\xb4\xbd\xd3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto converted = ConvertLink(c.input);
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(converted->address, c.address);
    EXPECT_EQ(converted->display, ShortenForDisplay(c.address, DisplayLimit));
  }
}

TEST(ConvertLink, LongAddressIsShortenedOnlyForDisplay) {
  const std::string address = "http://example.com/" + std::string(51, 'x');  // 70 bytes
  const std::string link =
      "Flashget://W0ZMQVNIR0VUXWh0dHA6Ly9leGFtcGxlLmNvbS94eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4"
      "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHhbRkxBU0hHRVRd";
  const auto converted = ConvertLink(link);
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(converted->address, address);
  EXPECT_EQ(converted->display, address.substr(0, 14) + "  .....  " + address.substr(45));
}

TEST(RejectionMessage, IsTheCodePage936Text) {
  const unsigned char expected[] = {
      0xc1, 0xb4, 0xbd, 0xd3, 0xb2, 0xbb, 0xba, 0xcf, 0xb7, 0xa8, 0xa3, 0xac, 0xd3,
      0xa6, 0xb8, 0xc3, 0xce, 0xaa, 0xa1, 0xb0, 0x46, 0x6c, 0x61, 0x73, 0x68, 0x67,
      0x65, 0x74, 0x3a, 0x2f, 0x2f, 0xa1, 0xb1, 0xd0, 0xce, 0xca, 0xbd};
  EXPECT_EQ(RejectionMessage, std::string(std::begin(expected), std::end(expected)));
}

TEST(ConvertAndKeep, KeepsTheLastAcceptedAddress) {
  ConvertedAddress.clear();
  EXPECT_EQ(ConvertAndKeep("Flashget://YWJj"), "abc");
  EXPECT_EQ(ConvertedAddress, "abc");
  // A rejection changes nothing.
  EXPECT_FALSE(ConvertAndKeep("输入").has_value());
  EXPECT_EQ(ConvertedAddress, "abc");
  // An accepted empty payload empties it.
  EXPECT_EQ(ConvertAndKeep("Flashget://"), "");
  EXPECT_EQ(ConvertedAddress, "");
}

}  // namespace
}  // namespace quenlow
