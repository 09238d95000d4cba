#include "links/forms.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "codec/base_x_codec.h"

namespace quenlow::links {

std::size_t FindLineBreak(SearchKernel kernel, std::string_view text) {
  if (kernel != SearchKernel::Plain) {
    // The C library's vector search, twice: for the line feed, then for a
    // carriage return before it (most text has none).
    const void* feed = std::memchr(text.data(), '\n', text.size());
    const std::size_t end = feed == nullptr ? text.size() : static_cast<const char*>(feed) - text.data();
    const void* ret = std::memchr(text.data(), '\r', end);
    return ret == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(ret) - text.data());
  }
  std::size_t i = 0;
  while (i < text.size() && !IsLineBreak(text[i])) ++i;
  return i;
}

std::size_t FindEscapeOrBreak(SearchKernel kernel, std::string_view text, bool percent, bool lineBreaks) {
  const char p = percent ? '%' : '&', n = lineBreaks ? '\n' : '&', r = lineBreaks ? '\r' : '&';
  return FindAnyOf(kernel, text.data(), text.size(), '&', p, n, r);
}

namespace {

// The bit of `mask` that is its `r`-th set one (from 0), alone.
unsigned NthBit(unsigned mask, std::size_t r) {
  for (; r > 0; --r) mask &= mask - 1;
  return mask & (0u - mask);
}

std::uint64_t PastIn(const EscapeSpan& span, std::size_t i) {
  if (span.stride == kBlockSpan) {
    const unsigned bit = NthBit(span.kept, i - span.logical);
    const std::uint64_t length = (span.percents & bit) != 0 ? 3 : (span.quots & bit) != 0 ? 6 : 1;
    return span.past + static_cast<std::uint64_t>(__builtin_ctz(bit)) + length;
  }
  return span.past + std::uint64_t{span.stride} * (i - span.logical);
}

}  // namespace

std::uint64_t SpanPast(const std::vector<EscapeSpan>& spans, std::size_t i) {
  // The last span that begins at or before byte i.
  const auto span = std::upper_bound(spans.begin(), spans.end(), i,
                                     [](std::size_t at, const EscapeSpan& s) { return at < s.logical; }) - 1;
  return PastIn(*span, i);
}

std::uint64_t SpanPast(const std::vector<EscapeSpan>& spans, std::size_t i, std::size_t& hint) {
  // A task's end is some spans on from the last: looked for from there.
  constexpr std::size_t kNear = 32;
  std::size_t s = hint < spans.size() && spans[hint].logical <= i ? hint : 0;
  const std::size_t near = std::min(spans.size(), s + kNear);
  while (s + 1 < near && spans[s + 1].logical <= i) ++s;
  if (s + 1 == near && near < spans.size() && spans[near].logical <= i) {
    s = static_cast<std::size_t>(std::upper_bound(spans.begin() + static_cast<std::ptrdiff_t>(near), spans.end(), i,
                                                  [](std::size_t at, const EscapeSpan& e) { return at < e.logical; }) -
                                 spans.begin()) - 1;
  }
  hint = s;
  return PastIn(spans[s], i);
}

unsigned SpanMended(const std::vector<EscapeSpan>& spans, std::size_t k) {
  if (k == 0) return MendedNothing;
  // Every span before the one byte k - 1 is in gives all its flags; that
  // one, where it is a block, those of its bytes up to k - 1.
  const auto last = std::upper_bound(spans.begin(), spans.end(), k - 1,
                                     [](std::size_t at, const EscapeSpan& s) { return at < s.logical; }) - 1;
  unsigned mended = MendedNothing;
  for (auto span = spans.begin(); span != last; ++span) mended |= span->mended;
  if (last->stride != kBlockSpan) return mended | last->mended;
  const unsigned upTo = NthBit(last->kept, k - 1 - last->logical);
  const unsigned first = last->kept & ((upTo << 1) - 1);
  if ((last->percents & first) != 0) mended |= MendedPercent;
  if ((last->quots & first) != 0) mended |= MendedEntity;
  return mended;
}

#if defined(QUENLOW_X86_SIMD)
#define QUENLOW_ESCAPED_BLOCKS 1
#elif defined(QUENLOW_SSE2) && defined(__SSSE3__)
// In the page, WebAssembly SIMD, which emscripten's SSSE3 header maps it to.
#define QUENLOW_ESCAPED_BLOCKS 1
#include <tmmintrin.h>
#endif

namespace {

#ifdef QUENLOW_ESCAPED_BLOCKS

// JSON in an href is mostly escapes ("%7B%22url%22%3A%22"), in an attribute
// mostly "&quot;": read a run or an escape at a time, its text changes
// course every few bytes. There it is read 16 bytes at a time: which bytes
// begin "%HH" or "&quot;", what each stands for, and the bytes that remain
// once their escapes' other bytes are taken out, moved together by a byte
// shuffle. Anything else that may be an escape, and a line break, is left
// to the byte-wise reading, which reads it by the same rules.
constexpr std::size_t kBlock = 16;
constexpr std::size_t kBlockReach = kBlock + 5;  // its last "&quot;" may end 5 bytes past it

// For each set of 8 bytes kept, the indices of those bytes, in order.
constexpr std::array<std::uint64_t, 256> kKeepShuffles = [] {
  std::array<std::uint64_t, 256> shuffles{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    std::uint64_t shuffle = 0;
    unsigned to = 0;
    for (unsigned k = 0; k < 8; ++k) {
      if ((mask >> k) & 1) shuffle |= std::uint64_t{k} << (8 * to++);
    }
    shuffles[mask] = shuffle;
  }
  return shuffles;
}();

struct EscapedBlock {
  unsigned percents, quots;  // the bytes that begin "%HH" (where read) and "&quot;"
  unsigned other;            // the bytes left to the byte-wise reading
  __m128i values;            // what an escape at each byte stands for, else the byte
};

// The features the blocks are compiled for: natively, what every machine
// with AVX2 has (the kernel's choice is that machine's).
#ifdef QUENLOW_X86_SIMD
#define QUENLOW_BLOCK_TARGET QUENLOW_TARGET("avx2,popcnt,bmi")
#else
#define QUENLOW_BLOCK_TARGET
#endif

QUENLOW_BLOCK_TARGET inline __m128i Load(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
QUENLOW_BLOCK_TARGET inline __m128i Is(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
// Compared signed: bytes over 0x7f are in no range of ASCII.
QUENLOW_BLOCK_TARGET inline __m128i InRange(__m128i v, char low, char high) {
  return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                       _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(high + 1))));
}
// Each byte's value as a hexadecimal digit (in 0..15), and whether it is one.
QUENLOW_BLOCK_TARGET inline __m128i HexDigits(__m128i v, __m128i& value) {
  const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i digit = InRange(v, '0', '9');
  const __m128i letter = InRange(lower, 'a', 'f');
  value = _mm_and_si128(_mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(v, _mm_set1_epi8('0'))),
                                     _mm_andnot_si128(digit, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10)))),
                        _mm_set1_epi8(0x0F));
  return _mm_or_si128(digit, letter);
}
QUENLOW_BLOCK_TARGET inline unsigned Mask(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

template <bool percent, bool lineBreaks>
QUENLOW_BLOCK_TARGET inline EscapedBlock ReadBlock(const char* at) {
  const __m128i v0 = Load(at), v1 = Load(at + 1), v2 = Load(at + 2);
  const __m128i amp = Is(v0, '&');
  EscapedBlock block{0, 0, 0, v0};
  __m128i other = amp;
  if (Mask(amp) != 0) {
    const __m128i quot = _mm_and_si128(
        _mm_and_si128(amp, _mm_and_si128(Is(v1, 'q'), Is(v2, 'u'))),
        _mm_and_si128(_mm_and_si128(Is(Load(at + 3), 'o'), Is(Load(at + 4), 't')), Is(Load(at + 5), ';')));
    block.values = _mm_or_si128(_mm_and_si128(quot, _mm_set1_epi8('"')), _mm_andnot_si128(quot, v0));
    block.quots = Mask(quot);
    other = _mm_andnot_si128(quot, amp);
  }
  if constexpr (percent) {
    const __m128i sign = Is(v0, '%');
    __m128i high, low;
    const __m128i escape = _mm_and_si128(sign, _mm_and_si128(HexDigits(v1, high), HexDigits(v2, low)));
    const __m128i byte = _mm_or_si128(_mm_slli_epi16(high, 4), low);  // high < 16: nothing crosses into the next byte
    block.values = _mm_or_si128(_mm_and_si128(escape, byte), _mm_andnot_si128(escape, block.values));
    block.percents = Mask(escape);
    other = _mm_or_si128(other, _mm_andnot_si128(escape, sign));
  }
  if constexpr (lineBreaks) other = _mm_or_si128(other, _mm_or_si128(Is(v0, '\n'), Is(v0, '\r')));
  block.other = Mask(other);
  return block;
}

// Writes the bytes of `values` whose bit is set in `kept` together at `to`,
// which has room for 16. Returns how many.
QUENLOW_BLOCK_TARGET inline std::size_t WriteKept(__m128i values, unsigned kept, char* to) {
  const unsigned low = kept & 0xFF, high = kept >> 8;
  const __m128i shuffle = _mm_set_epi64x(static_cast<long long>(kKeepShuffles[high] + 0x0808080808080808ull),
                                         static_cast<long long>(kKeepShuffles[low]));
  const __m128i packed = _mm_shuffle_epi8(values, shuffle);
  const auto lowCount = static_cast<std::size_t>(__builtin_popcount(low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), packed);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to + lowCount), _mm_srli_si128(packed, 8));
  return lowCount + static_cast<std::size_t>(__builtin_popcount(high));
}

// Reads blocks from `j` on while `j` is at most `last`, up to the first byte
// left to the byte-wise reading; returns where it stopped. Every block is
// 16 bytes on from the one before, whatever it holds, so that the next is
// read while this one is worked out: the bytes an escape takes past its
// block are carried into the next.
template <bool percent, bool lineBreaks>
QUENLOW_BLOCK_TARGET std::size_t ReadBlocksOf(const char* bytes, std::size_t j, std::size_t last, std::string& logical,
                                              std::vector<EscapeSpan>& spans, unsigned& mendedAll) {
  // What blocks give, gathered here and appended a few blocks at a time (a
  // shuffle writes 16 bytes, of which only some are kept).
  char staged[16 * kBlock];
  std::size_t stagedSize = 0;
  unsigned carried = 0;  // the bytes of this block the last escape of the one before takes
  while (j <= last) {
    const EscapedBlock block = ReadBlock<percent, lineBreaks>(bytes + j);
    // Up to the first byte left to the byte-wise reading: no escape read
    // here reaches it, as none holds such a byte.
    const bool whole = block.other == 0;
    const unsigned read = whole ? 0xFFFFu : (1u << __builtin_ctz(block.other)) - 1;
    const unsigned percents = block.percents & read, quots = block.quots & read;
    // The bytes after each escape's first are taken out.
    const std::uint32_t taken = carried | (percents << 1) | (percents << 2) | (quots << 1) | (quots << 2) |
                                (quots << 3) | (quots << 4) | (quots << 5);
    if (const unsigned kept = read & ~taken & 0xFFFFu; kept != 0) {
      const unsigned mended = (percents != 0 ? MendedPercent : 0u) | (quots != 0 ? MendedEntity : 0u);
      mendedAll |= mended;
      // Field by field: a span built whole and copied waits on its parts' stores.
      EscapeSpan& span = spans.emplace_back();
      span.logical = static_cast<std::uint32_t>(logical.size() + stagedSize);
      span.past = static_cast<std::uint32_t>(j);
      span.stride = kBlockSpan;
      span.mended = mended;
      span.kept = static_cast<std::uint16_t>(kept);
      span.percents = static_cast<std::uint16_t>(percents);
      span.quots = static_cast<std::uint16_t>(quots);
      if (stagedSize + kBlock > sizeof staged) {
        logical.append(staged, stagedSize);
        stagedSize = 0;
      }
      stagedSize += WriteKept(block.values, kept, staged + stagedSize);
    }
    if (!whole) {
      // What was carried lies before the byte stopped at, as it is no such byte.
      j += static_cast<std::size_t>(__builtin_ctz(block.other));
      carried = 0;
      break;
    }
    carried = taken >> kBlock;
    j += kBlock;
  }
  logical.append(staged, stagedSize);
  // Carried bytes start the block: as many as the highest one's place.
  return carried == 0 ? j : j + static_cast<std::size_t>(32 - __builtin_clz(carried));
}

// Made for each kind of text, so that the loop tests nothing it knows.
std::size_t ReadBlocks(const char* bytes, std::size_t j, std::size_t last, bool percent, bool lineBreaks,
                       std::string& logical, std::vector<EscapeSpan>& spans, unsigned& mended) {
  if (percent) {
    return lineBreaks ? ReadBlocksOf<true, true>(bytes, j, last, logical, spans, mended)
                      : ReadBlocksOf<true, false>(bytes, j, last, logical, spans, mended);
  }
  return lineBreaks ? ReadBlocksOf<false, true>(bytes, j, last, logical, spans, mended)
                    : ReadBlocksOf<false, false>(bytes, j, last, logical, spans, mended);
}

bool EscapedBlocksFor(SearchKernel kernel) {
#ifdef QUENLOW_X86_SIMD
  return kernel == SearchKernel::Avx2 && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
#else
  return kernel != SearchKernel::Plain;
#endif
}

#endif

}  // namespace

Unescaped UnescapeChunk(SearchKernel kernel, std::string_view bytes, std::size_t limit, bool percent, bool lineBreaks,
                        std::string& logical, std::vector<EscapeSpan>& spans) {
  Unescaped out;
  std::size_t j = 0;
  auto here = [&] { return static_cast<std::uint32_t>(logical.size()); };
#ifdef QUENLOW_ESCAPED_BLOCKS
  const bool blocks = EscapedBlocksFor(kernel) && limit >= kBlock && bytes.size() >= kBlockReach;
  // The last block read whole within the limit and the bytes there are.
  const std::size_t lastBlock = blocks ? std::min(limit - kBlock, bytes.size() - kBlockReach) : 0;
#endif
  while (j < limit) {
#ifdef QUENLOW_ESCAPED_BLOCKS
    if (blocks && j <= lastBlock) {
      j = ReadBlocks(bytes.data(), j, lastBlock, percent, lineBreaks, logical, spans, out.mended);
      if (j >= limit) break;
    }
#endif
    const char c = bytes[j];
    if (c != '&' && (c != '%' || !percent)) {
      // A run that stands for itself (escapes come in runs of their own,
      // so the search is asked only where the text is not one).
      const std::size_t stop = j + FindEscapeOrBreak(kernel, bytes.substr(j, limit - j), percent, lineBreaks);
      spans.push_back({here(), static_cast<std::uint32_t>(j + 1), 1});
      logical.append(bytes.substr(j, stop - j));
      j = stop;
      if (j == limit) break;
      if (IsLineBreak(bytes[j])) {
        out.end = Unescaped::End::LineBreak;
        break;
      }
    }
    const Escape escape = ReadEscape(bytes.substr(j, std::min(kLongestEscape, bytes.size() - j)));
    if (escape.kind == Escape::Kind::Open) {
      out.end = Unescaped::End::CutEscape;
      break;
    }
    if (escape.kind == Escape::Kind::Whole) {
      out.mended |= escape.mended;
      j += escape.length;
      // An escape right after others of its length goes on their span
      // (JSON in an href is mostly escapes): fewer spans to keep and search.
      if (spans.empty() || spans.back().stride != escape.length || spans.back().mended != escape.mended) {
        spans.push_back({here(), static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(escape.length), escape.mended});
      }
      logical += escape.value;
      continue;
    }
    // No escape: the bytes before the one that showed it stand for
    // themselves, read with that byte (as the unescaper gives them); it is
    // read afresh.
    const std::size_t shown = j + escape.length - 1;
    spans.push_back({here(), static_cast<std::uint32_t>(shown + 1), 0});
    logical.append(bytes.substr(j, shown - j));
    j = shown;
  }
  out.read = j;
  return out;
}

int EntityValue(std::string_view name) {
  if (name.size() >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return -1;
    int value = 0;
    for (const char c : digits) {
      const int d = HexValue(c);
      if (d < 0 || (!hex && d > 9)) return -1;
      value = value * (hex ? 16 : 10) + d;
      if (value > 0x7f) return -1;
    }
    return value == 0 ? -1 : value;
  }
  // Looked up by their first letter: a page's references are mostly "&quot;" and "&amp;".
  static constexpr std::pair<std::string_view, char> kNames[] = {
      {"quot", '"'},  {"amp", '&'},   {"apos", '\''},  {"colon", ':'}, {"sol", '/'},  {"plus", '+'},
      {"percnt", '%'}, {"period", '.'}, {"equals", '='}, {"lowbar", '_'}, {"lt", '<'},   {"gt", '>'},
      {"hyphen", '-'}, {"num", '#'},   {"quest", '?'},  {"AMP", '&'},   {"QUOT", '"'}, {"LT", '<'},
      {"GT", '>'}};
  if (name.empty()) return -1;
  for (const auto& [entity, value] : kNames) {
    if (entity[0] == name[0] && entity == name) return static_cast<unsigned char>(value);
  }
  return -1;
}

namespace {

// Each byte's value as a symbol of either alphabet, or -1.
constexpr std::array<std::int8_t, 256> kSymbolValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < codec::Base64Alphabet.size(); ++i) {
    values[static_cast<unsigned char>(codec::Base64Alphabet[i])] = static_cast<std::int8_t>(i);
  }
  values['-'] = values['+'];
  values['_'] = values['/'];
  return values;
}();

}  // namespace

int Base64Payload::Symbol(char c) {
  const int value = kSymbolValues[static_cast<unsigned char>(c)];
  if (value < 0) return kNoSymbol;
  if (IsUrlSafeSymbol(c)) mended_ |= MendedUrlSafe;
  accumulator_ = (accumulator_ << 6) | static_cast<std::uint32_t>(value);
  bitCount_ += 6;
  if (bitCount_ < 8) return kNoByte;
  bitCount_ -= 8;
  return static_cast<unsigned char>(accumulator_ >> bitCount_);
}

}  // namespace quenlow::links
