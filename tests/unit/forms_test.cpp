// The forms a payload comes in, as both readers take them: escapes read by
// one set of rules whether they come whole or a byte at a time, Base64 in
// either alphabet decoded the same in runs and symbol by symbol, padding
// that arrives in pieces, and each fast path against its plain form.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "links/forms.h"
#include "tests/unit/base64_encode.h"

namespace quenlow::links {
namespace {

std::vector<SearchKernel> Kernels() {
  std::vector<SearchKernel> kernels;
  for (const SearchKernel k : {SearchKernel::Sse2, SearchKernel::Avx2}) {
    if (SearchKernelAvailable(k)) kernels.push_back(k);
  }
  return kernels;
}

// What the unescaper gives for `text` fed a byte at a time.
std::string Unescaped(std::string_view text, unsigned& mended) {
  Unescaper escapes;
  std::string out;
  mended = MendedNothing;
  auto take = [&](char c, std::uint64_t, unsigned m) {
    out += c;
    mended |= m;
  };
  for (const char c : text) escapes.Feed(c, 0, take);
  escapes.Flush(take);
  return out;
}

TEST(Forms, EscapesAreReadByOneSetOfRules) {
  struct Case {
    std::string text;
    Escape::Kind kind;
    std::size_t length;
    char value;
  };
  const std::vector<Case> cases = {
      {"%3A", Escape::Kind::Whole, 3, ':'},     {"%3a", Escape::Kind::Whole, 3, ':'},
      {"%3", Escape::Kind::Open, 0, 0},         {"%", Escape::Kind::Open, 0, 0},
      {"%G1", Escape::Kind::None, 0, 0},        {"%3G", Escape::Kind::None, 0, 0},
      {"&quot;", Escape::Kind::Whole, 6, '"'},  {"&qu", Escape::Kind::Open, 0, 0},
      {"&", Escape::Kind::Open, 0, 0},          {"&#58;", Escape::Kind::Whole, 5, ':'},
      {"&#x3A;", Escape::Kind::Whole, 6, ':'},  {"&#X3a;", Escape::Kind::Whole, 6, ':'},
      {"&nosuch;", Escape::Kind::None, 0, 0},   {"&#xD800;", Escape::Kind::None, 0, 0},
      {"&#0;", Escape::Kind::None, 0, 0},       {"&#128;", Escape::Kind::None, 0, 0},
      {"&#;", Escape::Kind::None, 0, 0},        {"& amp;", Escape::Kind::None, 0, 0},
      {"&a#;", Escape::Kind::None, 0, 0},       {"&#x0000003A;", Escape::Kind::Whole, 12, ':'},
      {"&#x00000003A;", Escape::Kind::None, 0, 0},
      {"&#x000003A;", Escape::Kind::Whole, 11, ':'}, {"&colon;rest", Escape::Kind::Whole, 7, ':'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Escape escape = ReadEscape(c.text);
    EXPECT_EQ(escape.kind, c.kind);
    if (c.kind != Escape::Kind::Whole) continue;
    EXPECT_EQ(escape.length, c.length);
    EXPECT_EQ(escape.value, c.value);
    // A byte at a time, the escape stands for the same byte.
    unsigned mended = 0;
    EXPECT_EQ(Unescaped(c.text.substr(0, c.length), mended), std::string(1, c.value));
    EXPECT_NE(mended, MendedNothing);
  }
  // Text that is no escape stands for itself, and an escape may follow
  // within it; one at the very end of the text is no escape.
  unsigned mended = 0;
  EXPECT_EQ(Unescaped("%G%41&nosuch;&amp;&#x41", mended), "%GA&nosuch;&&#x41");
  EXPECT_EQ(Unescaped("50%", mended), "50%");
  EXPECT_EQ(mended, MendedNothing);
}

// Escaped text read a chunk at a time (runs copied whole, found by each
// search kernel, and where escapes are dense 16 bytes at a time) stands for
// what the unescaper gives a byte at a time: each byte's raw bytes end where
// the unescaper had read when it gave it, the flags of the bytes before any
// byte are those of the escapes they came from, a line break standing for
// itself ends the chunk where asked, and a limit cuts it where it lies.
TEST(Forms, ChunksAreReadAsTheUnescaperReadsBytes) {
  static const std::string_view kWords[] = {
      "%22", "%3A", "%3a", "%E5%89%A7", "%G", "%4", "%%", "%", "&quot;", "&amp;", "&#58;", "&#x2F;", "&nosuch;",
      "&", "&quo", "&quot", "&#", "&#;", "a", "bc", "http", "://", "xyz ", "0", "12345678901234567890", "\n", "\r",
      "%0A", "%7B%22url%22%3A%22", "&quot;url&quot;:&quot;"};
  std::mt19937 random(11);
  std::vector<std::string> texts = {"", "%", "&", "plain", "%22%3A%22", "&quot;:&quot;", "50%", "&quo", "%4",
                                    // A block's last escapes reaching past it, by one byte and by several.
                                    "0123456789abcd%22%22xyz0123456789", "0123456789a&quot;xyz0123456789abc",
                                    "0123456789abcde&quot;%41%42%43%44%45%46%47%48"};
  for (int n = 0; n < 2000; ++n) {
    std::string text;
    for (int i = static_cast<int>(random() % 40); i > 0; --i) text += kWords[random() % std::size(kWords)];
    texts.push_back(std::move(text));
  }
  std::vector<SearchKernel> kernels = Kernels();
  kernels.push_back(SearchKernel::Plain);
  for (const std::string& text : texts) {
    for (const bool percent : {false, true}) {
      SCOPED_TRACE(testing::Message() << (percent ? "percent and references: " : "references: ") << text);
      // A byte at a time: what each byte read gives, how far it had read,
      // and the flags of its escape.
      Unescaper escapes(percent ? MendedPercent | MendedEntity : MendedEntity);
      std::string bytes;
      std::vector<std::uint64_t> pasts;
      std::vector<unsigned> flags;
      for (std::size_t t = 0; t < text.size(); ++t) {
        escapes.Feed(text[t], t, [&](char c, std::uint64_t, unsigned m) {
          bytes += c;
          pasts.push_back(t + 1);
          flags.push_back(m);
        });
      }
      // The bytes before the first line break that stands for itself.
      std::size_t beforeBreak = 0;
      while (beforeBreak < bytes.size() && !(IsLineBreak(bytes[beforeBreak]) && flags[beforeBreak] == 0)) {
        ++beforeBreak;
      }
      const bool broken = beforeBreak < bytes.size();
      const std::size_t limit = text.empty() ? 0 : random() % (text.size() + 1);
      for (const SearchKernel kernel : kernels) {
        SCOPED_TRACE(SearchKernelName(kernel));
        for (const bool lineBreaks : {false, true}) {
          std::string logical;
          std::vector<EscapeSpan> spans;
          const auto chunk = UnescapeChunk(kernel, text, text.size(), percent, lineBreaks, logical, spans);
          std::size_t count = bytes.size();
          if (lineBreaks && broken) {
            count = beforeBreak;
            EXPECT_EQ(chunk.end, links::Unescaped::End::LineBreak);
            EXPECT_EQ(chunk.read, pasts[beforeBreak] - 1);
          } else {
            // An escape the text's end cuts is left to the unescaper, which
            // holds it too: from its first byte, the last that may begin one.
            EXPECT_EQ(chunk.end == links::Unescaped::End::CutEscape, escapes.pending());
            EXPECT_EQ(chunk.read, escapes.pending() ? text.find_last_of(percent ? "%&" : "&") : text.size());
          }
          EXPECT_EQ(logical, bytes.substr(0, count));
          unsigned mended = MendedNothing;
          std::vector<std::uint64_t> chunkPasts;
          for (std::size_t i = 0; i < logical.size(); ++i) {
            ASSERT_EQ(SpanMended(spans, i), mended) << "before byte " << i;
            mended |= flags[i];
            chunkPasts.push_back(SpanPast(spans, i));
          }
          EXPECT_EQ(SpanMended(spans, logical.size()), mended);
          // Looked up from the last byte asked, in order or not.
          std::size_t hint = 0;
          for (std::size_t i = 0; i < logical.size(); ++i) ASSERT_EQ(SpanPast(spans, i, hint), chunkPasts[i]);
          for (std::size_t n = 0; n < logical.size(); ++n) {
            const std::size_t i = random() % logical.size();
            ASSERT_EQ(SpanPast(spans, i, hint), chunkPasts[i]);
          }
          EXPECT_EQ(chunk.mended, mended);
          EXPECT_EQ(chunkPasts, std::vector<std::uint64_t>(pasts.begin(), pasts.begin() + static_cast<std::ptrdiff_t>(logical.size())));
        }
        // Up to a limit: what it reads is what the whole text begins with.
        std::string logical;
        std::vector<EscapeSpan> spans;
        const auto chunk = UnescapeChunk(kernel, text, limit, percent, false, logical, spans);
        ASSERT_LE(logical.size(), bytes.size());
        EXPECT_EQ(logical, bytes.substr(0, logical.size()));
        if (chunk.end == links::Unescaped::End::Limit) {
          EXPECT_GE(chunk.read, limit);
        }
        for (std::size_t i = 0; i < logical.size(); ++i) EXPECT_EQ(SpanPast(spans, i), pasts[i]) << "byte " << i;
      }
    }
  }
}

TEST(Forms, Base64InRunsIsBase64SymbolBySymbol) {
  std::mt19937 random(5);
  for (int n = 0; n < 300; ++n) {
    std::string bytes;
    for (int i = static_cast<int>(random() % 40); i > 0; --i) bytes += static_cast<char>(random());
    std::string symbols = test::EncodeBase64(bytes, false);
    // Some symbols written URL-safe, and (where they are passed over) line breaks.
    for (char& c : symbols) {
      if (random() % 3 == 0) c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    for (const bool lineBreaks : {false, true}) {
      std::string text = symbols;
      if (lineBreaks && !text.empty()) text.insert(random() % text.size(), "\r\n");
      // In runs of any size.
      Base64Payload runs;
      std::string out;
      std::size_t written = 0, read = 0;
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t piece = std::min<std::size_t>(text.size() - at, 1 + random() % 9);
        read += runs.Decode(std::string_view(text).substr(at, piece), lineBreaks, out, written);
        at += piece;
      }
      EXPECT_EQ(read, text.size());
      EXPECT_EQ(std::string(out.data(), written), bytes);
      // Symbol by symbol.
      Base64Payload single;
      std::string one;
      for (const char c : text) {
        if (IsLineBreak(c)) continue;
        const int b = single.Symbol(c);
        ASSERT_NE(b, Base64Payload::kNoSymbol);
        if (b >= 0) one += static_cast<char>(b);
      }
      EXPECT_EQ(one, bytes);
      EXPECT_EQ(runs.mended(), single.mended());
      EXPECT_EQ(runs.mended() != 0, symbols.find_first_of("-_") != std::string::npos);
      EXPECT_EQ(runs.oneSymbolMore(), single.oneSymbolMore());
    }
  }
}

TEST(Forms, Base64StopsAtTheFirstByteThatIsNoSymbol) {
  struct Case {
    std::string text;
    bool lineBreaks;
    std::size_t read;
  };
  const std::vector<Case> cases = {
      {"QUJD=", false, 4}, {"QUJD", false, 4},   {"QU\nJD", false, 2}, {"QU\nJD", true, 5},
      {"QU%2B", true, 2},  {"Q-_D&x", true, 4},  {"", true, 0},        {" QUJD", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Base64Payload payload;
    std::string out;
    std::size_t written = 0;
    EXPECT_EQ(payload.Decode(c.text, c.lineBreaks, out, written), c.read);
    EXPECT_FALSE(payload.stopped());  // whether it ends there is the caller's to say
  }
}

// Padding is at most two '=', whichever pieces they come in; it closes at
// the second or at any other byte, never at a piece's end.
TEST(Forms, PaddingInPieces) {
  struct Case {
    std::vector<std::string> pieces;
    std::size_t taken;
    bool closed;
  };
  const std::vector<Case> cases = {
      {{"="}, 1, false},   {{"=", "="}, 2, true}, {{"=", "x"}, 1, true}, {{"==="}, 2, true},
      {{"", "="}, 1, false}, {{"x"}, 0, true},    {{"=", "", "=x"}, 2, true},
  };
  for (const Case& c : cases) {
    Base64Padding padding;
    std::size_t taken = 0;
    for (const std::string& piece : c.pieces) taken += padding.Take(piece);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(padding.closed(), c.closed);
    EXPECT_EQ(padding.open(), taken != 0 && !c.closed);
  }
}

TEST(Forms, TrimAndLineBreaks) {
  EXPECT_EQ(TrimBlanks(" \t\r\nhttp://a/ b\r\n "), "http://a/ b");
  EXPECT_EQ(TrimBlanks(" \n "), "");
  std::mt19937 random(9);
  const std::string parts[] = {"a", "\n", "\r", "bcdefghijklmnopqrstuvw", "\xe2\x80\xa6", " "};
  for (int n = 0; n < 500; ++n) {
    std::string text;
    for (int i = static_cast<int>(random() % 30); i > 0; --i) text += parts[random() % std::size(parts)];
    const std::size_t plain = FindLineBreak(SearchKernel::Plain, text);
    EXPECT_EQ(plain, std::min(text.find_first_of("\r\n"), text.size()));
    for (const SearchKernel kernel : Kernels()) EXPECT_EQ(FindLineBreak(kernel, text), plain);
  }
}

}  // namespace
}  // namespace quenlow::links
