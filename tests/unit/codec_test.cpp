#include "codec/base_x_codec.h"
#include "tests/unit/base64_encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quenlow::codec {
namespace {

// Straightforward RFC 4648 encoder and strict decoder, independent of the code
// under test: groups of four symbols, padding honoured.
std::string Encode(const std::string& bytes, bool pad) { return test::EncodeBase64(bytes, pad); }

int SymbolValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Drops line breaks, stops at the first other non-symbol, decodes whole groups
// and then the final partial group.
std::string ReferenceDecode(const std::string& text) {
  std::vector<int> symbols;
  for (const char c : text) {
    if (c == '\r' || c == '\n') continue;
    const int v = SymbolValue(c);
    if (v < 0) break;
    symbols.push_back(v);
  }
  std::string out;
  std::size_t i = 0;
  for (; i + 4 <= symbols.size(); i += 4) {
    const unsigned v = (symbols[i] << 18) | (symbols[i + 1] << 12) | (symbols[i + 2] << 6) |
                       symbols[i + 3];
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
  }
  const std::size_t rest = symbols.size() - i;
  if (rest >= 2) out += static_cast<char>((symbols[i] << 2) | (symbols[i + 1] >> 4));
  if (rest >= 3) out += static_cast<char>((symbols[i + 1] << 4) | (symbols[i + 2] >> 2));
  return out;
}

struct Case {
  const char* name;
  std::string text;
  std::string expected;
};

TEST(DecodeBase64String, FollowsTheLenientRules) {
  const std::vector<Case> cases = {
      // empty and too short for a byte
      {"empty", "", ""},
      {"one symbol", "Y", ""},
      // whole and partial groups
      {"whole group", "YWJj", "abc"},
      {"two symbols", "YQ", "a"},
      {"three symbols", "YWI", "ab"},
      {"every value", "+/+/", "\xfb\xff\xbf"},
      // padding ends the input
      {"padding", "YWI=", "ab"},
      {"padding and rest", "YWI=garbage", "ab"},
      {"double padding", "YQ==", "a"},
      {"padding first", "=YWJj", ""},
      // line breaks are skipped wherever they stand
      {"crlf inside", "YW\r\nJj", "abc"},
      {"lone lf", "Y\nWJj", "abc"},
      {"lone cr", "YWJ\rj", "abc"},
      {"breaks only", "\r\n\r\n", ""},
      {"leading and trailing breaks", "\nYWJj\r\n", "abc"},
      // any other non-symbol ends the input
      {"ampersand", "YWJj&x", "abc"},
      {"blank", "YWJj YWJj", "abc"},
      {"tab", "YW\tJj", "a"},
      {"url-safe minus", "YWJj-_", "abc"},
      {"url-safe underscore", "YW_Jj", "a"},
      {"nul byte", std::string("YWJj\0YWJj", 9), "abc"},
      {"high byte", "YWJj\xc1YWJj", "abc"},
      {"high byte first", "\xffYWJj", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeBase64String(c.text), c.expected);
  }
}

TEST(DecodeBase64String, NoByteAtOrAbove128IsASymbol) {
  for (int b = 128; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(DecodeBase64String(std::string("YWJj") + static_cast<char>(b) + "YWJj"), "abc");
  }
}

TEST(DecodeBase64String, MatchesAReferenceDecoderOnRandomText) {
  std::mt19937 rng(20261215);
  const std::vector<std::string> suffixes = {"", "=", "&1", " tail", "-_", "=&x=y"};
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(rng() % 64, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    std::string text = Encode(bytes, rng() % 2 == 0);
    // Sprinkle line breaks, then append a suffix that must be ignored.
    for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
      static const char* const kBreaks[] = {"\r\n", "\n", "\r"};
      text.insert(rng() % (text.size() + 1), kBreaks[rng() % 3]);
    }
    text += suffixes[rng() % suffixes.size()];
    SCOPED_TRACE(text);
    const std::string decoded = DecodeBase64String(text);
    ASSERT_EQ(decoded, ReferenceDecode(text));
    ASSERT_EQ(decoded, bytes);
  }
}

TEST(DecodeBaseXString, NeverExceedsTheBoundAndIsCutToWhatWasWritten) {
  std::mt19937 rng(7);
  const std::string pool = std::string(Base64Alphabet) + "\r\n=&- \x80";
  for (int round = 0; round < 3000; ++round) {
    std::string text(rng() % 40, '\0');
    // Mostly symbols, so the ending byte lands anywhere.
    for (char& c : text) c = rng() % 8 ? Base64Alphabet[rng() % 64] : pool[rng() % pool.size()];
    const std::int32_t bits = 1 + static_cast<std::int32_t>(rng() % 40);
    SCOPED_TRACE(testing::Message() << bits << " bits: " << text);
    const std::string decoded = DecodeBaseXString(text, Base64Alphabet, bits);
    ASSERT_LE(decoded.size(), DecodedSizeBound(text.size(), bits));
    ASSERT_LE(decoded.size(), bits * text.size() / 8);
    // Bits per symbol times the symbols read, in whole bytes.
    std::size_t symbols = 0;
    for (const char c : text) {
      if (c == '\r' || c == '\n') continue;
      if (Base64Alphabet.find(c) == std::string_view::npos) break;
      ++symbols;
    }
    ASSERT_EQ(decoded.size(), bits * symbols / 8);
  }
}

TEST(DecodeBaseXString, OtherAlphabets) {
  const std::string hex = "0123456789abcdef";
  EXPECT_EQ(DecodeBaseXString("616263", hex, 4), "abc");
  EXPECT_EQ(DecodeBaseXString("6162z63", hex, 4), "ab");
  EXPECT_EQ(DecodeBaseXString("01100001", "01", 1), "a");
  // A byte listed twice takes its later position: 'a' means 2 (binary 10), not 0.
  EXPECT_EQ(DecodeBaseXString("aaaaaaaa", "aba", 2), "\xaa\xaa");
}

TEST(DecodeBaseXString, NonPositiveBitsGiveNothing) {
  for (const std::int32_t bits : {0, -1, -8, INT32_MIN}) {
    SCOPED_TRACE(bits);
    EXPECT_EQ(DecodeBaseXString("YWJjYWJj", Base64Alphabet, bits), "");
    EXPECT_EQ(DecodedSizeBound(100, bits), 0u);
  }
}

TEST(DecodedSizeBound, IsExactForHugeLengths) {
  const std::size_t huge = std::numeric_limits<std::size_t>::max() / 6;
  // (6 * huge) / 8 without the product overflowing.
  EXPECT_EQ(DecodedSizeBound(huge, 6), huge / 8 * 6 + (huge % 8) * 6 / 8);
  EXPECT_EQ(DecodedSizeBound(0x40000000u, 6), 0x30000000u);
  // Past size_t: a bound no allocation can meet, which a string refuses.
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  EXPECT_EQ(DecodedSizeBound(most, 64), most);
  EXPECT_THROW(std::string().reserve(DecodedSizeBound(most, 64)), std::length_error);
}

TEST(BuildDecodeTable, MarksEachSymbolWithItsPosition) {
  BuildDecodeTable(Base64Alphabet);
  EXPECT_EQ(DecodeTable['A'], 1);
  EXPECT_EQ(DecodeTable['/'], 64);
  EXPECT_EQ(DecodeTable['='], 0);
  EXPECT_EQ(std::count(DecodeTable.begin(), DecodeTable.end(), 0), 256 - 64);
  BuildDecodeTable("xyx");
  EXPECT_EQ(DecodeTable['x'], 3);
  EXPECT_EQ(DecodeTable['A'], 0);  // the previous alphabet is cleared
}

TEST(DecodeSymbols, CarriesPartialBitsAcrossCalls) {
  const std::string text = "YWJjZGVm";  // "abcdef"
  for (std::size_t split = 0; split <= text.size(); ++split) {
    SCOPED_TRACE(split);
    BuildDecodeTable(Base64Alphabet);
    std::uint32_t accumulator = 0;
    std::int32_t bitCount = 0;
    std::vector<std::uint8_t> out(6);
    const auto* src = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t n = DecodeSymbols(src, out.data(), split, 6, accumulator, bitCount);
    n += DecodeSymbols(src + split, out.data() + n, text.size() - split, 6, accumulator, bitCount);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), "abcdef");
    EXPECT_EQ(bitCount, 0);
  }
}

// Every byte value at every offset, decoded into a buffer of exactly the
// decoded size, so that the sanitizers see any write past the end.
TEST(DecodeBuffer, WritesExactlyIntoTightBuffers) {
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  for (std::size_t offset = 0; offset < 3; ++offset) {
    for (std::size_t length = 0; length + offset <= all.size(); length += 37) {
      const std::string bytes = all.substr(offset, length);
      const std::string text = Encode(bytes, false);
      std::vector<std::uint8_t> exact(bytes.size());
      const std::size_t written =
          DecodeBuffer(reinterpret_cast<const std::uint8_t*>(text.data()), exact.data(),
                       text.size(), 6, Base64Alphabet);
      ASSERT_EQ(written, bytes.size());
      ASSERT_TRUE(std::equal(exact.begin(), exact.end(), bytes.begin(),
                             [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    }
  }
}

TEST(DecodeTable, IsPerThread) {
  // Two threads decoding with different alphabets at once must not see each
  // other's table.
  auto decodeMany = [](std::string text, std::string alphabet, std::int32_t bits,
                       std::string expected, bool* ok) {
    for (int i = 0; i < 20000; ++i) {
      if (DecodeBaseXString(text, alphabet, bits) != expected) {
        *ok = false;
        return;
      }
    }
    *ok = true;
  };
  bool ok1 = false, ok2 = false;
  std::thread t1(decodeMany, "YWJj", std::string(Base64Alphabet), 6, "abc", &ok1);
  std::thread t2(decodeMany, "616263", "0123456789abcdef", 4, "abc", &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

}  // namespace
}  // namespace quenlow::codec

namespace quenlow::codec {
namespace {

// The grouped fast path against the plain loop: same bytes, same state,
// including alphabets whose entries exceed six bits and states that carry a
// partial byte in.
TEST(DecodeSymbols, FastPathMatchesTheScalarLoop) {
  std::mt19937 rng(99);
  const std::string base64(Base64Alphabet);
  std::string wide;  // 200 symbols: values past 63 spill over into higher bits
  for (int i = 0; i < 200; ++i) wide += static_cast<char>(i < 10 ? '0' + i : 0x30 + i);
  for (int round = 0; round < 5000; ++round) {
    const std::string& alphabet = round % 4 == 0 ? wide : base64;
    std::string text(rng() % 50, '\0');
    for (char& c : text) {
      const unsigned pick = rng() % 40;
      c = pick == 0 ? '\n' : pick == 1 ? '\r' : pick == 2 ? '=' : alphabet[rng() % alphabet.size()];
    }
    const std::uint32_t accumulator = rng();
    const std::int32_t bitCount = static_cast<std::int32_t>(rng() % 8);
    BuildDecodeTable(alphabet);
    std::vector<std::uint8_t> fast(text.size() + 1), plain(text.size() + 1);
    std::uint32_t fastAcc = accumulator, plainAcc = accumulator;
    std::int32_t fastBits = bitCount, plainBits = bitCount;
    const auto* src = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t fastN = DecodeSymbols(src, fast.data(), text.size(), 6, fastAcc, fastBits);
    const std::size_t plainN =
        DecodeSymbolsScalar(src, plain.data(), text.size(), 6, plainAcc, plainBits);
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << text);
    ASSERT_EQ(fastN, plainN);
    ASSERT_TRUE(std::equal(fast.begin(), fast.begin() + static_cast<std::ptrdiff_t>(fastN), plain.begin()));
    ASSERT_EQ(fastAcc, plainAcc);
    ASSERT_EQ(fastBits, plainBits);
  }
}

}  // namespace
}  // namespace quenlow::codec
