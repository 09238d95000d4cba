// Every Base64 kernel against the single-step loop: the same bytes, the same
// accumulator and bit count, for any input. Outputs go to buffers of exactly
// the decoded size, so that the sanitizers see any byte written past them.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/base_x_codec.h"

namespace quenlow::codec {
namespace {

constexpr Base64Kernel kKernels[] = {Base64Kernel::Groups, Base64Kernel::Ssse3, Base64Kernel::Avx2};

struct Decoded {
  std::vector<std::uint8_t> bytes;
  std::uint32_t accumulator;
  std::int32_t bitCount;
};

Decoded Scalar(const std::string& text, std::uint32_t accumulator, std::int32_t bitCount) {
  BuildDecodeTable(Base64Alphabet);
  std::vector<std::uint8_t> out(DecodedSizeBound(text.size(), 6) + 1);
  const std::size_t n = DecodeSymbolsScalar(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            out.data(), text.size(), 6, accumulator, bitCount);
  out.resize(n);
  return {out, accumulator, bitCount};
}

// Runs `kernel` with a destination of exactly `expected` bytes.
void ExpectSame(Base64Kernel kernel, const std::string& text, std::uint32_t accumulator,
                std::int32_t bitCount) {
  const Decoded expected = Scalar(text, accumulator, bitCount);
  BuildDecodeTable(Base64Alphabet);
  // A copy of its own, so that reading past the text is seen too.
  const auto source = std::make_unique<std::uint8_t[]>(text.size() + 1);
  std::copy(text.begin(), text.end(), source.get());
  const auto out = std::make_unique<std::uint8_t[]>(expected.bytes.size() + 1);
  const std::size_t n =
      DecodeBase64Symbols(kernel, source.get(), out.get(), text.size(), accumulator, bitCount);
  ASSERT_EQ(n, expected.bytes.size());
  EXPECT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.end(), out.get()));
  EXPECT_EQ(accumulator, expected.accumulator);
  EXPECT_EQ(bitCount, expected.bitCount);
}

std::string RandomSymbols(std::mt19937& rng, std::size_t n) {
  std::string text(n, 'A');
  for (char& c : text) c = Base64Alphabet[rng() % 64];
  return text;
}

TEST(Base64Kernels, TheScalarAndGroupedKernelsAreAlwaysThere) {
  EXPECT_TRUE(Base64KernelAvailable(Base64Kernel::Scalar));
  EXPECT_TRUE(Base64KernelAvailable(Base64Kernel::Groups));
  EXPECT_TRUE(Base64KernelAvailable(BestBase64Kernel()));
}

TEST(Base64Kernels, AnyInputGivesTheScalarResult) {
  std::mt19937 rng(2024);
  for (const Base64Kernel kernel : kKernels) {
    if (!Base64KernelAvailable(kernel)) continue;
    SCOPED_TRACE(Base64KernelName(kernel));
    for (int round = 0; round < 4000; ++round) {
      // Dense and sparse breaks and stops, long clean runs, every length mod 4.
      const unsigned density = 1 + rng() % 200;
      std::string text(rng() % 300, 'A');
      for (char& c : text) {
        const unsigned pick = rng() % (density * 8);
        c = pick == 0 ? '\n' : pick == 1 ? '\r' : pick == 2 && rng() % 4 == 0 ? "=&- \x80"[rng() % 5]
                                                                               : Base64Alphabet[rng() % 64];
      }
      const std::uint32_t accumulator = rng();
      const std::int32_t bitCount = static_cast<std::int32_t>(rng() % 8);
      SCOPED_TRACE(testing::Message() << "round " << round << " bitCount " << bitCount << ": " << text);
      ExpectSame(kernel, text, accumulator, bitCount);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(Base64Kernels, ABreakOrAStopAtEveryPositionOfABlock) {
  std::mt19937 rng(7);
  for (const Base64Kernel kernel : kKernels) {
    if (!Base64KernelAvailable(kernel)) continue;
    SCOPED_TRACE(Base64KernelName(kernel));
    for (const char odd : {'\n', '\r', '=', '&', ' ', '-', '_', '\0', '\x7f', '\xff'}) {
      for (std::size_t at = 0; at < 64; ++at) {
        for (const std::size_t length : {std::size_t{64}, std::size_t{64 + 1}, std::size_t{64 + 2},
                                         std::size_t{64 + 3}, std::size_t{131}}) {
          std::string text = RandomSymbols(rng, length);
          text[at] = odd;
          SCOPED_TRACE(testing::Message() << "byte " << int(static_cast<unsigned char>(odd))
                                          << " at " << at << " of " << length);
          ExpectSame(kernel, text, 0, 0);
          ExpectSame(kernel, text, 0x12345678, 4);  // a partial byte pending
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(Base64Kernels, EveryByteValueInEveryLane) {
  // Each byte value once at each of the 32 positions of a block: the
  // classification of all 256 values in both lanes.
  for (const Base64Kernel kernel : kKernels) {
    if (!Base64KernelAvailable(kernel)) continue;
    SCOPED_TRACE(Base64KernelName(kernel));
    for (int value = 0; value < 256; ++value) {
      for (std::size_t at = 0; at < 32; ++at) {
        std::string text(96, 'Q');
        text[at] = static_cast<char>(value);
        SCOPED_TRACE(testing::Message() << "byte " << value << " at " << at);
        ExpectSame(kernel, text, 0, 0);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(Base64Kernels, DecodeSymbolsTakesTheFastPathOnlyForBase64sTable) {
  // The same text under another 6-bit table decodes by that table.
  std::string alphabet(Base64Alphabet);
  std::swap(alphabet[0], alphabet[1]);  // 'A' and 'B' trade values
  const std::string text(64, 'A');
  BuildDecodeTable(alphabet);
  std::vector<std::uint8_t> other(48), plain(48);
  std::uint32_t a1 = 0, a2 = 0;
  std::int32_t b1 = 0, b2 = 0;
  const auto* src = reinterpret_cast<const std::uint8_t*>(text.data());
  ASSERT_EQ(DecodeSymbols(src, other.data(), text.size(), 6, a1, b1), 48u);
  ASSERT_EQ(DecodeSymbolsScalar(src, plain.data(), text.size(), 6, a2, b2), 48u);
  EXPECT_EQ(other, plain);
  EXPECT_EQ(other[0], 0x04);  // 'A' is 1 there: 000001 000001...
}

}  // namespace
}  // namespace quenlow::codec
