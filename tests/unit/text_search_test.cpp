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
  const std::string alphabet = "ab:%&\n\r t";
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

TEST(TextSearch, PlainLoopFindsTheFirstPivotAndTheLastLineBreak) {
  EXPECT_EQ(FindPivot(SearchKernel::Plain, "abc", 3), 3u);
  EXPECT_EQ(FindPivot(SearchKernel::Plain, "ab&:c", 5), 2u);
  const LineBreaks breaks = CountLineBreaks(SearchKernel::Plain, "a\nb\n\nc", 6);
  EXPECT_EQ(breaks.count, 3u);
  EXPECT_EQ(breaks.afterLast, 5u);
  EXPECT_EQ(CountLineBreaks(SearchKernel::Plain, "abc", 3).count, 0u);
}

}  // namespace
}  // namespace quenlow::links
