// Each kernel of the scan's two passes against the plain loop, at every start
// and length over text with the bytes sought at every place, read from
// exact-size copies so that the sanitizers see any read past the end.
#include "links/text_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quenlow::links {
namespace {

TEST(TextSearch, KernelsAgreeWithThePlainLoop) {
  std::mt19937 random(5);
  const std::string alphabet = "ab:%&\n\r tRl/#c3782";
  for (int round = 0; round < 40; ++round) {
    std::string text(200, 'x');
    // Sparse at first, dense later: long runs without a hit and runs of hits.
    for (char& c : text) {
      if (random() % 40 < static_cast<unsigned>(round)) c = alphabet[random() % alphabet.size()];
    }
    for (const SearchKernel kernel : {SearchKernel::Sse2, SearchKernel::Avx2}) {
      if (!SearchKernelAvailable(kernel)) continue;
      for (std::size_t start = 0; start < 70; start += 3) {
        for (std::size_t length = 0; start + length <= text.size(); length += 1 + length / 8) {
          SCOPED_TRACE(std::string(SearchKernelName(kernel)) + " at " + std::to_string(start) + ", " +
                       std::to_string(length) + " bytes");
          const std::vector<char> exact(text.begin() + static_cast<std::ptrdiff_t>(start),
                                        text.begin() + static_cast<std::ptrdiff_t>(start + length));
          ASSERT_EQ(FindPivot(kernel, exact.data(), length), FindPivot(SearchKernel::Plain, exact.data(), length));
          const LineBreaks want = CountLineBreaks(SearchKernel::Plain, exact.data(), length);
          const LineBreaks got = CountLineBreaks(kernel, exact.data(), length);
          ASSERT_EQ(got.count, want.count);
          ASSERT_EQ(got.afterLast, want.afterLast);
        }
      }
    }
  }
}

// The readers' smaller searches (a byte among four, the start of Flashget's
// marker, the end of a JSON string's run) the same under every kernel, from
// every place in text dense with what they look for and with what looks
// like it: control bytes, bytes over 0x7f, a '[' not before 'F'.
TEST(TextSearch, SmallerSearchesAgreeWithThePlainLoops) {
  std::mt19937 random(7);
  const std::string alphabet = std::string("[F[\"\\\n\r&%x\x01\x1f\xe4\x80 ", 16);
  for (int round = 0; round < 40; ++round) {
    std::string text(120, 'y');
    for (char& c : text) {
      if (random() % 40 < static_cast<unsigned>(round)) c = alphabet[random() % alphabet.size()];
    }
    for (const SearchKernel kernel : {SearchKernel::Sse2, SearchKernel::Avx2}) {
      if (!SearchKernelAvailable(kernel)) continue;
      for (std::size_t start = 0; start < 40; start += 3) {
        for (std::size_t length = 0; start + length <= text.size(); length += 1 + length / 8) {
          SCOPED_TRACE(std::string(SearchKernelName(kernel)) + " at " + std::to_string(start) + ", " +
                       std::to_string(length) + " bytes");
          const std::vector<char> exact(text.begin() + static_cast<std::ptrdiff_t>(start),
                                        text.begin() + static_cast<std::ptrdiff_t>(start + length));
          const char* at = exact.data();
          ASSERT_EQ(FindAnyOf(kernel, at, length, '&', '%', '\n', '\r'),
                    FindAnyOf(SearchKernel::Plain, at, length, '&', '%', '\n', '\r'));
          ASSERT_EQ(FindAnyOf(kernel, at, length, '"', '[', '[', '['),
                    FindAnyOf(SearchKernel::Plain, at, length, '"', '[', '[', '['));
          for (std::size_t from = 0; from <= length; from += 1 + from / 4) {
            ASSERT_EQ(FindMarkerStart(kernel, at, length, from), FindMarkerStart(SearchKernel::Plain, at, length, from));
            ASSERT_EQ(FindStringStop(kernel, at, length, from), FindStringStop(SearchKernel::Plain, at, length, from));
          }
        }
      }
    }
  }
}

TEST(TextSearch, SmallerSearchesFindWhatTheySay) {
  const struct {
    std::string text;
    std::size_t marker, stringStop;
  } cases[] = {
      {"abc", 3, 3},
      {"a[b[Fx", 3, 6},                     // a '[' alone is passed over
      {"x[[FLASHGET]", 1, 12},
      {"tail[", 4, 5},                      // a '[' at the end may begin one
      {"na\x01me\"rest", 10, 5},           // a control byte that is no line break is kept
      {"C:\\\\dl\r\n", 8, 2},
  };
  for (const auto& c : cases) {
    for (const SearchKernel kernel : {SearchKernel::Plain, SearchKernel::Sse2, SearchKernel::Avx2}) {
      if (!SearchKernelAvailable(kernel)) continue;
      EXPECT_EQ(FindMarkerStart(kernel, c.text.data(), c.text.size(), 0), c.marker) << c.text;
      EXPECT_EQ(FindStringStop(kernel, c.text.data(), c.text.size(), 0), c.stringStop) << c.text;
    }
  }
}

// Longer than the vector counters hold before they are summed, where every
// byte is a line feed, and where the last one lies far before the end.
TEST(TextSearch, KernelsCountLongTextsOfLineFeeds) {
  std::string full(3 * 255 * 32 + 77, '\n');
  std::string first(full.size(), 'x');
  first[0] = '\n';
  std::string middle = first;
  middle[255 * 32 + 5] = '\n';
  for (const std::string& text : {full, first, middle}) {
    const LineBreaks want = CountLineBreaks(SearchKernel::Plain, text.data(), text.size());
    for (const SearchKernel kernel : {SearchKernel::Sse2, SearchKernel::Avx2}) {
      if (!SearchKernelAvailable(kernel)) continue;
      SCOPED_TRACE(SearchKernelName(kernel));
      const LineBreaks got = CountLineBreaks(kernel, text.data(), text.size());
      EXPECT_EQ(got.count, want.count);
      EXPECT_EQ(got.afterLast, want.afterLast);
    }
  }
}

TEST(TextSearch, PlainLoopFindsTheFirstPivotAndTheLastLineBreak) {
  EXPECT_EQ(FindPivot(SearchKernel::Plain, "abc", 3), 3u);
  EXPECT_EQ(FindPivot(SearchKernel::Plain, "ab&#:c", 6), 2u);
  EXPECT_EQ(FindPivot(SearchKernel::Plain, "a%b&", 4), 3u);  // at the end, what follows is not known
  // Times, web addresses, percentages and entities hold no prefix.
  const std::string prose = "12:30 https://x 50% &nbsp; %E4 &amp; thunder:x ";
  EXPECT_EQ(FindPivot(SearchKernel::Plain, prose.data(), prose.size()), prose.size());
  for (const std::string spelled : {"thunder://", "qqdl:%2F", "flashget:&sol;", "thunder&colon;", "%74hunder",
                                    "&#116;hunder", "thunde%72:"}) {
    const std::string text = "x " + spelled;
    EXPECT_LT(FindPivot(SearchKernel::Plain, text.data(), text.size()), text.size()) << spelled;
  }
  const LineBreaks breaks = CountLineBreaks(SearchKernel::Plain, "a\nb\n\nc", 6);
  EXPECT_EQ(breaks.count, 3u);
  EXPECT_EQ(breaks.afterLast, 5u);
  EXPECT_EQ(CountLineBreaks(SearchKernel::Plain, "abc", 3).count, 0u);
}

}  // namespace
}  // namespace quenlow::links
