// The forms a payload comes in, read in one place for the link reader and
// the task-list reader alike: percent-escapes ("%2B") and HTML character
// references ("&#43;", "&amp;") that stand for a byte, Base64 in its
// standard and URL-safe alphabets with the '=' that end it, the blanks a
// value is trimmed of, and the line break that ends a payload in free text.
// Each fast path has a plain form the kernel choice falls back to, so that
// tests compare the two.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/base_x_codec.h"
#include "links/text_search.h"

namespace quenlow::links {

// What was read as what it stands for.
enum Mended : unsigned {
  MendedNothing = 0,
  MendedPercent = 1,   // percent-encoded bytes
  MendedEntity = 2,    // HTML character references
  MendedUrlSafe = 4,   // '-' and '_' for '+' and '/'
};

// ---- Blanks and line breaks

// JSON's blanks, which a value is trimmed of, and which a task's url is too.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

inline bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }
// The index of the first '\r' or '\n' in `text`, or its size: in free text a
// line break ends a payload.
std::size_t FindLineBreak(SearchKernel kernel, std::string_view text);

// ---- Escapes

// The longest escape taken: "&#x0000003A;" and the like; longer text is literal.
constexpr std::size_t kLongestEscape = 12;

// Each byte's value as a hexadecimal digit, or -1.
inline constexpr std::array<std::int8_t, 256> kHexValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<std::int8_t>(c - 'A' + 10);
  return values;
}();
inline int HexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

// The ASCII byte an HTML character reference (between '&' and ';') stands
// for, or -1. Only ASCII counts: no symbol, colon or slash lies beyond it.
int EntityValue(std::string_view name);

// What the text at an escape's first byte ('%' or '&') is.
struct Escape {
  enum class Kind {
    Open,   // the text ends before it is known
    None,   // no escape: its first byte stands for itself, the rest is read afresh
    Whole,  // an escape of `length` bytes standing for `value`
  } kind = Kind::Open;
  std::size_t length = 0;  // None: the bytes looked at, the last of which showed it is none
  char value = 0;
  unsigned mended = MendedNothing;
};
// What the text at an escape's first byte ('%' or '&') is: the one set of
// rules every reader of escapes follows, whether it has the text whole or
// a byte at a time (then asking again as each byte comes).
inline Escape ReadEscape(std::string_view text) {
  Escape escape;
  if (text.size() < 2) return escape;
  if (text[0] == '%') {
    const int high = HexValue(text[1]);
    if (high < 0) return {Escape::Kind::None, 2};
    if (text.size() < 3) return escape;
    const int low = HexValue(text[2]);
    if (low < 0) return {Escape::Kind::None, 3};
    return {Escape::Kind::Whole, 3, static_cast<char>(high * 16 + low), MendedPercent};
  }
  // "&quot;", the reference an attribute's JSON is mostly made of, told
  // without looking its name up: such JSON is unescaped a third faster.
  if (text.size() >= 6 && text[1] == 'q' && text[2] == 'u' && text[3] == 'o' && text[4] == 't' && text[5] == ';') {
    return {Escape::Kind::Whole, 6, '"', MendedEntity};
  }
  for (std::size_t k = 1; k < text.size(); ++k) {
    const char c = text[k];
    if (c == ';') {
      const int value = EntityValue(text.substr(1, k - 1));
      if (value < 0) return {Escape::Kind::None, k + 1};
      return {Escape::Kind::Whole, k + 1, static_cast<char>(value), MendedEntity};
    }
    const bool alnum = HexValue(c) >= 0 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (k + 1 >= kLongestEscape || !(alnum || (c == '#' && k == 1))) return {Escape::Kind::None, k + 1};
  }
  return escape;
}

// Percent escapes and character references, read as the byte they stand for,
// for text that arrives a byte at a time.
class Unescaper {
 public:
  // `reads`: the Mended flags of the escapes read (percent, references).
  explicit Unescaper(unsigned reads = MendedPercent | MendedEntity) : reads_(reads) {}

  // `out` takes each byte read, the offset it starts at, and the Mended flag
  // of the escape it was read from (0 for a byte that stands for itself).
  template <class Out>
  void Feed(char c, std::uint64_t at, Out out) {
    if (held_.empty()) {
      if (Reads(c)) {
        held_.assign(1, c);
        heldAt_[0] = at;
      } else {
        out(c, at, MendedNothing);
      }
      return;
    }
    heldAt_[held_.size()] = at;
    held_ += c;
    const Escape escape = ReadEscape(held_);
    if (escape.kind == Escape::Kind::Open) return;
    if (escape.kind == Escape::Kind::None) return Fail(out);
    held_.clear();
    out(escape.value, heldAt_[0], escape.mended);
  }

  // The text ended: what is held was no escape.
  template <class Out>
  void Flush(Out out) {
    while (!held_.empty()) Fail(out);
  }

  bool pending() const { return !held_.empty(); }
  void Reset() { held_.clear(); }
  // Whether percent escapes are read (or only references).
  bool readsPercent() const { return (reads_ & MendedPercent) != 0; }

 private:
  bool Reads(char c) const {
    return (c == '%' && (reads_ & MendedPercent) != 0) || (c == '&' && (reads_ & MendedEntity) != 0);
  }

  // The held text is no escape: its first byte stands for itself, and the
  // rest is read again, since it may begin one.
  template <class Out>
  void Fail(Out out) {
    const std::string rest = held_.substr(1);
    const std::array<std::uint64_t, kLongestEscape> restAt = heldAt_;
    const char first = held_[0];
    held_.clear();
    out(first, restAt[0], MendedNothing);
    for (std::size_t i = 0; i < rest.size(); ++i) Feed(rest[i], restAt[i + 1], out);
  }

  unsigned reads_;
  std::string held_;
  std::array<std::uint64_t, kLongestEscape> heldAt_{};
};

// The index of the first byte of `text` that may begin an escape ('&', and
// '%' with `percent`) or, with `lineBreaks`, is a line break; its size where
// there is none. Text between escapes stands for itself and is read in runs.
std::size_t FindEscapeOrBreak(SearchKernel kernel, std::string_view text, bool percent, bool lineBreaks);

// Where the raw bytes each byte read from escaped text end (what reading it
// consumes), kept in spans: from its byte `logical` on, `past` for the first
// and `stride` more for each next byte: 1 in a run that stands for itself,
// an escape's length in a run of escapes of that length ("%22%3A%22"), 0
// where all end together; `mended`, the escapes' Mended flags. Or, with
// `stride` kBlockSpan, a block of raw bytes from `past` (16 or 32) that
// mixes escapes and bytes standing for themselves: bit k of `kept` is set
// where raw byte k gave a byte, of `percents` or `quots` where that byte was
// read from "%HH" or "&quot;".
struct EscapeSpan {
  std::uint32_t logical, past;
  std::uint32_t stride;
  unsigned mended = MendedNothing;
  std::uint32_t kept = 0, percents = 0, quots = 0;
};
inline constexpr std::uint32_t kBlockSpan = 0xFFFFFFFFu;
// The offset just past the raw bytes of byte `i`, as the spans say.
std::uint64_t SpanPast(const std::vector<EscapeSpan>& spans, std::size_t i);
// The same, for bytes asked for in order: `hint` (0 at first) keeps the
// span the last one was in.
std::uint64_t SpanPast(const std::vector<EscapeSpan>& spans, std::size_t i, std::size_t& hint);
// The Mended flags of the escapes the bytes before byte `k` were read from.
unsigned SpanMended(const std::vector<EscapeSpan>& spans, std::size_t k);

// Text written with escapes read a chunk at a time: the runs between escapes
// copied whole (found by the vector search), each escape read where it lies
// by the same rules as the unescaper's; with a vector kernel, where escapes
// are dense, a block (16 or 32 bytes) at a time. Reads `bytes` up to `limit` (no
// escape pending before them), appending what they stand for to `logical`
// and its spans (offsets from the start of `bytes`, which stay under 2^32).
struct Unescaped {
  std::size_t read = 0;  // the bytes read
  // Why it stopped: the limit; a line break (with `lineBreaks`), not read;
  // an escape the end of `bytes` cuts, not read (an unescaper takes it).
  enum class End { Limit, LineBreak, CutEscape } end = End::Limit;
  unsigned mended = MendedNothing;  // of every escape read
};
Unescaped UnescapeChunk(SearchKernel kernel, std::string_view bytes, std::size_t limit, bool percent, bool lineBreaks,
                        std::string& logical, std::vector<EscapeSpan>& spans);

// ---- Base64

// A symbol of either alphabet: standard ('+', '/') or URL-safe ('-', '_').
inline bool IsBase64Symbol(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '-' || c == '_';
}
inline bool IsUrlSafeSymbol(char c) { return c == '-' || c == '_'; }
// Whether a payload whose standard symbols stop at the first byte of `rest`
// may go on in another spelling: a URL-safe symbol, or an escape that may
// stand for a symbol ('%', or '&' unless a digit follows: a reference starts
// with a letter or '#').
inline bool PayloadMayGoOn(std::string_view rest) {
  if (rest.empty()) return false;
  const char c = rest[0];
  if (c == '&') return !(rest.size() > 1 && rest[1] >= '0' && rest[1] <= '9');
  return c == '%' || IsUrlSafeSymbol(c);
}
// The most bytes `symbols` Base64 symbols give, with what a carried state
// holds: six bits a symbol, and a byte more.
inline std::size_t Base64DecodedBound(std::size_t symbols) { return symbols / 4 * 3 + 3; }

// A Base64 payload decoded as it arrives, in either alphabet; the state
// carries from piece to piece.
class Base64Payload {
 public:
  void Reset() { *this = Base64Payload(); }
  // Decodes from the start of `bytes` into `out` from its index `written`
  // (grown as needed; `written` moves past what was decoded), up to the
  // first byte that is no symbol and, with `lineBreaks`, no line break,
  // which are passed over. Returns the bytes read: where they are fewer than
  // given, the byte after them is no symbol, and whether it ends the payload
  // is the caller's to say (Stop).
  std::size_t Decode(std::string_view bytes, bool lineBreaks, std::string& out, std::size_t& written);
  // One symbol, as the decoder steps: the byte it completes, kNoByte while
  // fewer than eight bits wait, kNoSymbol for a byte that is none.
  static constexpr int kNoByte = -1, kNoSymbol = -2;
  int Symbol(char c);

  void Stop() { stopped_ = true; }
  bool stopped() const { return stopped_; }
  unsigned mended() const { return mended_; }  // MendedUrlSafe once such a symbol was read
  // 4n+1 symbols: the last carries less than a byte.
  bool oneSymbolMore() const { return bitCount_ == 6; }

 private:
  std::uint32_t accumulator_ = 0;
  std::int32_t bitCount_ = 0;
  bool stopped_ = false;
  unsigned mended_ = MendedNothing;
};

inline std::size_t Base64Payload::Decode(std::string_view bytes, bool lineBreaks, std::string& out, std::size_t& written) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::string_view run = bytes.substr(done);
    if (!lineBreaks) {
      // The decoder passes line breaks over: where they end the payload,
      // it is given the run of symbols before the first byte that is none.
      std::size_t end = 0;
      while (end < run.size() && IsBase64Symbol(run[end])) ++end;
      run = run.substr(0, end);
    }
    if (const std::size_t bound = written + Base64DecodedBound(run.size()); out.size() < bound) {
      out.resize(bound);
    }
    bool stopped = false;
    std::size_t stopAt = 0;
    written += codec::DecodeBase64Piece(reinterpret_cast<const std::uint8_t*>(run.data()),
                                        reinterpret_cast<std::uint8_t*>(out.data() + written), run.size(),
                                        accumulator_, bitCount_, stopped, &stopAt);
    if (!stopped) return done + run.size();  // the run holds every symbol there is
    done += stopAt;
    if (!IsUrlSafeSymbol(bytes[done])) return done;
    // A URL-safe symbol stands for its standard one; any other byte is none.
    const int byte = Symbol(bytes[done]);
    if (byte == kNoSymbol) return done;
    if (byte >= 0) out[written++] = static_cast<char>(byte);
    ++done;
  }
  return done;
}

// The '=' that end a Base64 payload: at most two, the second of which may
// come in a piece of its own.
class Base64Padding {
 public:
  void Reset() { *this = Base64Padding(); }
  // The '=' that `bytes` begins with that are still the payload's: how many.
  // Padding closes once two were taken or another byte follows.
  std::size_t Take(std::string_view bytes) {
    std::size_t n = 0;
    while (n < bytes.size() && bytes[n] == '=' && taken_ < 2) {
      ++n;
      ++taken_;
    }
    if (taken_ == 2 || n < bytes.size()) closed_ = true;
    return n;
  }
  bool closed() const { return closed_; }
  // Some '=' were taken and a second may still come.
  bool open() const { return taken_ != 0 && !closed_; }

 private:
  std::size_t taken_ = 0;
  bool closed_ = false;
};

}  // namespace quenlow::links
