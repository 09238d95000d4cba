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

// The last span of [first, last) that begins at or before byte i.
std::vector<EscapeSpan>::const_iterator SpanAt(std::vector<EscapeSpan>::const_iterator first,
                                              std::vector<EscapeSpan>::const_iterator last, std::size_t i) {
  return std::upper_bound(first, last, i, [](std::size_t at, const EscapeSpan& s) { return at < s.logical; }) - 1;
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
  return PastIn(*SpanAt(spans.begin(), spans.end(), i), i);
}

std::uint64_t SpanPast(const std::vector<EscapeSpan>& spans, std::size_t i, std::size_t& hint) {
  // A task's end is some spans on from the last: looked for from there.
  constexpr std::size_t kNear = 32;
  std::size_t s = hint < spans.size() && spans[hint].logical <= i ? hint : 0;
  const std::size_t near = std::min(spans.size(), s + kNear);
  while (s + 1 < near && spans[s + 1].logical <= i) ++s;
  if (s + 1 == near && near < spans.size() && spans[near].logical <= i) {
    s = static_cast<std::size_t>(SpanAt(spans.begin() + static_cast<std::ptrdiff_t>(near), spans.end(), i) -
                                 spans.begin());
  }
  hint = s;
  return PastIn(spans[s], i);
}

unsigned SpanMended(const std::vector<EscapeSpan>& spans, std::size_t k) {
  if (k == 0) return MendedNothing;
  // Every span before the one byte k - 1 is in gives all its flags; that
  // one, where it is a block, those of its bytes up to k - 1.
  const auto last = SpanAt(spans.begin(), spans.end(), k - 1);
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
// course every few bytes. There it is read a block at a time (16 bytes, or
// natively with AVX2 32): which bytes begin "%HH" or "&quot;", what each
// stands for, and the bytes that remain once their escapes' other bytes are
// taken out, moved together by a byte shuffle. Anything else that may be an
// escape, and a line break, is left to the byte-wise reading, which reads
// it by the same rules.
constexpr std::size_t kReach = 5;  // a block's last "&quot;" may end 5 bytes past it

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

// What a block holds, a bit for each of its bytes.
struct EscapedBlock {
  std::uint32_t percents, quots;  // the bytes that begin "%HH" (where read) and "&quot;"
  std::uint32_t other;            // the bytes left to the byte-wise reading
  __m128i values[2];              // what an escape at each byte stands for, else the byte; 16 bytes each
};

// The features the blocks are compiled for: natively, what every machine
// with AVX2 has (16-byte blocks are the SSE2 kernel's there, 32-byte ones
// the AVX2 kernel's); in the page, its SIMD.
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
QUENLOW_BLOCK_TARGET inline std::uint32_t Mask(__m128i v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }

template <bool percent, bool lineBreaks>
QUENLOW_BLOCK_TARGET inline EscapedBlock ReadBlock16(const char* at) {
  const __m128i v0 = Load(at), v1 = Load(at + 1), v2 = Load(at + 2);
  const __m128i amp = Is(v0, '&');
  EscapedBlock block{0, 0, 0, {v0, v0}};
  __m128i other = amp;
  if (Mask(amp) != 0) {
    const __m128i quot = _mm_and_si128(
        _mm_and_si128(amp, _mm_and_si128(Is(v1, 'q'), Is(v2, 'u'))),
        _mm_and_si128(_mm_and_si128(Is(Load(at + 3), 'o'), Is(Load(at + 4), 't')), Is(Load(at + 5), ';')));
    block.values[0] = _mm_or_si128(_mm_and_si128(quot, _mm_set1_epi8('"')), _mm_andnot_si128(quot, v0));
    block.quots = Mask(quot);
    other = _mm_andnot_si128(quot, amp);
  }
  if constexpr (percent) {
    const __m128i sign = Is(v0, '%');
    __m128i high, low;
    const __m128i escape = _mm_and_si128(sign, _mm_and_si128(HexDigits(v1, high), HexDigits(v2, low)));
    const __m128i byte = _mm_or_si128(_mm_slli_epi16(high, 4), low);  // high < 16: nothing crosses into the next byte
    block.values[0] = _mm_or_si128(_mm_and_si128(escape, byte), _mm_andnot_si128(escape, block.values[0]));
    block.percents = Mask(escape);
    other = _mm_or_si128(other, _mm_andnot_si128(escape, sign));
  }
  if constexpr (lineBreaks) other = _mm_or_si128(other, _mm_or_si128(Is(v0, '\n'), Is(v0, '\r')));
  block.other = Mask(other);
  return block;
}

#ifdef QUENLOW_X86_SIMD
// The same, 32 bytes at a time.
QUENLOW_BLOCK_TARGET inline __m256i Load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
QUENLOW_BLOCK_TARGET inline __m256i Is32(__m256i v, char c) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c)); }
QUENLOW_BLOCK_TARGET inline __m256i InRange32(__m256i v, char low, char high) {
  return _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(low - 1))),
                          _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(high + 1)), v));
}
QUENLOW_BLOCK_TARGET inline __m256i HexDigits32(__m256i v, __m256i& value) {
  const __m256i lower = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
  const __m256i digit = InRange32(v, '0', '9');
  const __m256i letter = InRange32(lower, 'a', 'f');
  value = _mm256_and_si256(_mm256_blendv_epi8(_mm256_sub_epi8(lower, _mm256_set1_epi8('a' - 10)),
                                              _mm256_sub_epi8(v, _mm256_set1_epi8('0')), digit),
                           _mm256_set1_epi8(0x0F));
  return _mm256_or_si256(digit, letter);
}
QUENLOW_BLOCK_TARGET inline std::uint32_t Mask32(__m256i v) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

template <bool percent, bool lineBreaks>
QUENLOW_BLOCK_TARGET inline EscapedBlock ReadBlock32(const char* at) {
  const __m256i v0 = Load32(at), v1 = Load32(at + 1), v2 = Load32(at + 2);
  const __m256i amp = Is32(v0, '&');
  __m256i values = v0, other = amp;
  EscapedBlock block{0, 0, 0, {}};
  if (Mask32(amp) != 0) {
    const __m256i quot = _mm256_and_si256(
        _mm256_and_si256(amp, _mm256_and_si256(Is32(v1, 'q'), Is32(v2, 'u'))),
        _mm256_and_si256(_mm256_and_si256(Is32(Load32(at + 3), 'o'), Is32(Load32(at + 4), 't')),
                         Is32(Load32(at + 5), ';')));
    values = _mm256_blendv_epi8(v0, _mm256_set1_epi8('"'), quot);
    block.quots = Mask32(quot);
    other = _mm256_andnot_si256(quot, amp);
  }
  if constexpr (percent) {
    const __m256i sign = Is32(v0, '%');
    __m256i high, low;
    const __m256i escape = _mm256_and_si256(sign, _mm256_and_si256(HexDigits32(v1, high), HexDigits32(v2, low)));
    const __m256i byte = _mm256_or_si256(_mm256_slli_epi16(high, 4), low);  // as in 16-byte blocks
    values = _mm256_blendv_epi8(values, byte, escape);
    block.percents = Mask32(escape);
    other = _mm256_or_si256(other, _mm256_andnot_si256(escape, sign));
  }
  if constexpr (lineBreaks) other = _mm256_or_si256(other, _mm256_or_si256(Is32(v0, '\n'), Is32(v0, '\r')));
  block.other = Mask32(other);
  block.values[0] = _mm256_castsi256_si128(values);
  block.values[1] = _mm256_extracti128_si256(values, 1);
  return block;
}
#endif

// Writes the bytes of `values` whose bit is set in `kept` (16 bits)
// together at `to`, which has room for 16. Returns how many.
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

// Reads blocks of `width` bytes from `j` on while the block and what its
// escapes may reach lie in the first `end` bytes, up to the first byte left
// to the byte-wise reading; returns where it stopped. Every block is
// `width` bytes on from the one before, whatever it holds, so that the next
// is read while this one is worked out: the bytes an escape takes past its
// block are carried into the next.
template <std::size_t width, bool percent, bool lineBreaks>
QUENLOW_BLOCK_TARGET std::size_t ReadBlocksOf(const char* bytes, std::size_t j, std::size_t end, std::string& logical,
                                              std::vector<EscapeSpan>& spans, unsigned& mendedAll) {
  constexpr std::uint64_t kAll = (std::uint64_t{1} << width) - 1;
  // What blocks give, gathered here and appended a few blocks at a time (a
  // shuffle writes 16 bytes, of which only some are kept).
  char staged[512];
  std::size_t stagedSize = 0;
  std::uint64_t carried = 0;  // the bytes of this block the last escape of the one before takes
  while (j + width + kReach <= end) {
    EscapedBlock block;
#ifdef QUENLOW_X86_SIMD
    if constexpr (width == 32) {
      block = ReadBlock32<percent, lineBreaks>(bytes + j);
    } else {
      block = ReadBlock16<percent, lineBreaks>(bytes + j);
    }
#else
    block = ReadBlock16<percent, lineBreaks>(bytes + j);
#endif
    // Up to the first byte left to the byte-wise reading: no escape read
    // here reaches it, as none holds such a byte.
    const bool whole = block.other == 0;
    const std::uint64_t read = whole ? kAll : (std::uint64_t{1} << __builtin_ctz(block.other)) - 1;
    const std::uint64_t percents = block.percents & read, quots = block.quots & read;
    // The bytes after each escape's first are taken out.
    const std::uint64_t taken = carried | (percents << 1) | (percents << 2) | (quots << 1) | (quots << 2) |
                                (quots << 3) | (quots << 4) | (quots << 5);
    if (const std::uint64_t kept = read & ~taken; kept != 0) {
      const unsigned mended = (percents != 0 ? MendedPercent : 0u) | (quots != 0 ? MendedEntity : 0u);
      mendedAll |= mended;
      // Field by field: a span built whole and copied waits on its parts' stores.
      EscapeSpan& span = spans.emplace_back();
      span.logical = static_cast<std::uint32_t>(logical.size() + stagedSize);
      span.past = static_cast<std::uint32_t>(j);
      span.stride = kBlockSpan;
      span.mended = mended;
      span.kept = static_cast<std::uint32_t>(kept);
      span.percents = static_cast<std::uint32_t>(percents);
      span.quots = static_cast<std::uint32_t>(quots);
      if (stagedSize + width > sizeof staged) {
        logical.append(staged, stagedSize);
        stagedSize = 0;
      }
      stagedSize += WriteKept(block.values[0], static_cast<unsigned>(kept & 0xFFFF), staged + stagedSize);
      if constexpr (width == 32) {
        stagedSize += WriteKept(block.values[1], static_cast<unsigned>(kept >> 16), staged + stagedSize);
      }
    }
    if (!whole) {
      // What was carried lies before the byte stopped at, as it is no such byte.
      j += static_cast<std::size_t>(__builtin_ctz(block.other));
      carried = 0;
      break;
    }
    carried = taken >> width;
    j += width;
  }
  logical.append(staged, stagedSize);
  // Carried bytes start the block: as many as the highest one's place.
  return carried == 0 ? j : j + static_cast<std::size_t>(64 - __builtin_clzll(carried));
}

// Made for each kind of text, so that the loop tests nothing it knows.
template <std::size_t width>
std::size_t ReadBlocksWide(const char* bytes, std::size_t j, std::size_t end, bool percent, bool lineBreaks,
                           std::string& logical, std::vector<EscapeSpan>& spans, unsigned& mended) {
  if (percent) {
    return lineBreaks ? ReadBlocksOf<width, true, true>(bytes, j, end, logical, spans, mended)
                      : ReadBlocksOf<width, true, false>(bytes, j, end, logical, spans, mended);
  }
  return lineBreaks ? ReadBlocksOf<width, false, true>(bytes, j, end, logical, spans, mended)
                    : ReadBlocksOf<width, false, false>(bytes, j, end, logical, spans, mended);
}

// The width of the blocks the kernel reads escapes in; 0: byte-wise.
std::size_t EscapedBlockWidth(SearchKernel kernel) {
#ifdef QUENLOW_X86_SIMD
  static const bool features = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                               __builtin_cpu_supports("bmi");
  if (!features) return 0;
  return kernel == SearchKernel::Avx2 ? 32 : kernel == SearchKernel::Sse2 ? 16 : 0;
#else
  return kernel != SearchKernel::Plain ? 16 : 0;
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
  const std::size_t width = EscapedBlockWidth(kernel);
  // Blocks lie within the limit, and what their escapes reach within the bytes.
  const std::size_t end = std::min(limit + kReach, bytes.size());
#endif
  while (j < limit) {
#ifdef QUENLOW_ESCAPED_BLOCKS
    if (width != 0 && j + width + kReach <= end) {
      j = width == 32 ? ReadBlocksWide<32>(bytes.data(), j, end, percent, lineBreaks, logical, spans, out.mended)
                      : ReadBlocksWide<16>(bytes.data(), j, end, percent, lineBreaks, logical, spans, out.mended);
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
