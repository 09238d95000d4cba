/*
 * Searches text for the places where a link prefix or a marker can start, and counts line feeds,
 * once with byte-at-a-time loops and once with block kernels that must give the same answers. The
 * plain helpers state each rule; the block kernels compare 16 or 32 bytes at once, turn the
 * matches into bit masks or byte sums, and leave the last bytes to the plain helpers. The exported
 * functions at the end switch on the SearchKernel they are given, so a caller settles on one
 * first, through BestSearchKernel or SearchKernelAvailable. Nothing is kept between calls except
 * that cached best choice.
 */
#include "links/text_search.h"

#include <algorithm>

namespace quenlow::links {
namespace {

// Whether the ':', '%' or '&' at `text[k]` can be part of a prefix's
// spelling, from the bytes beside it; where one is not in `text`, it can.
bool IsPivotAt(const char* text, std::size_t length, std::size_t k) {
  // Needs k < length. The '\0' put in for a missing next byte matches none of the tests below, so
  // each case asks for `last` by itself.
  const bool last = k + 1 == length;
  const char next = last ? '\0' : text[k + 1];
  switch (text[k]) {
    case ':': {
      // Setting bit 0x20 folds the case: 'X' (0x58) becomes 'x' (0x78). At k == 0 the byte before
      // is unknown, so an accepted letter stands in for it and the byte after decides.
      const char lead = static_cast<char>(k == 0 ? 'r' : text[k - 1] | 0x20);
      return (lead == 'r' || lead == 'l' || lead == 't' || lead == 'x') && (last || next == '/' || next == '%' || next == '&');
    }
    case '%': return last || (next >= '3' && next <= '7');
    case '&': return last || next == '#' || next == 'c';
    default: return false;
  }
}

// The block kernels pass the whole text and a start `i`, not a shifted pointer: IsPivotAt can then
// still see the byte before `i`, and the index returned needs no correction.
std::size_t FindPivotPlain(const char* text, std::size_t length, std::size_t i = 0) {
  while (i < length && !IsPivotAt(text, length, i)) ++i;
  return i;
}

// For "a\nb\n" this gives count 2 and afterLast 4. The index is relative to the pointer passed, so
// a caller that starts inside a text has to add its own offset.
LineBreaks CountLineBreaksPlain(const char* text, std::size_t length) {
  LineBreaks breaks;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') {
      ++breaks.count;
      breaks.afterLast = i + 1;
    }
  }
  return breaks;
}

// Needs at < length. In "[[FLASHGET]" both brackets pass, the first because another '[' follows
// it, so a hit is a candidate that still has to be compared with the marker.
bool MarkerStartsAt(const char* text, std::size_t length, std::size_t at) {
  return text[at] == '[' && (at + 1 == length || text[at + 1] == 'F' || text[at + 1] == '[');
}

std::size_t FindMarkerStartPlain(const char* text, std::size_t length, std::size_t at) {
  while (at < length && !MarkerStartsAt(text, length, at)) ++at;
  return at;
}

#ifdef QUENLOW_SSE2

// Bit i of a block's mask stands for its byte i.
int HighestBit(unsigned mask) { return 31 - __builtin_clz(mask); }

// A block's bytes that are a pivot by the rule of IsPivotAt, for a block
// with bytes on both sides. Most blocks hold no ':', '%' or '&' at all and
// are passed over at the first test.
QUENLOW_TARGET("sse2") unsigned PivotMaskSse2(const char* at) {
  // Three overlapping loads give each byte its neighbours: bit i of the result needs at[i - 1],
  // at[i] and at[i + 1]. The caller must therefore own the 18 bytes from at - 1 to at + 16.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i colon = _mm_cmpeq_epi8(v, _mm_set1_epi8(':'));
  const __m128i percent = _mm_cmpeq_epi8(v, _mm_set1_epi8('%'));
  const __m128i amp = _mm_cmpeq_epi8(v, _mm_set1_epi8('&'));
  if (_mm_movemask_epi8(_mm_or_si128(colon, _mm_or_si128(percent, amp))) == 0) return 0;
  const __m128i lead = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1)), _mm_set1_epi8(0x20));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
  const __m128i leads = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(lead, _mm_set1_epi8('r')),
                                                  _mm_cmpeq_epi8(lead, _mm_set1_epi8('x'))),
                                     _mm_or_si128(_mm_cmpeq_epi8(lead, _mm_set1_epi8('l')),
                                                  _mm_cmpeq_epi8(lead, _mm_set1_epi8('t'))));
  const __m128i slashes = _mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('/')),
                                       _mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('%')),
                                                    _mm_cmpeq_epi8(next, _mm_set1_epi8('&'))));
  // SSE2 has no unsigned byte comparison, so the range is tested with max and min: max(next, '3')
  // == next means next >= '3', and min(next, '7') == next means next <= '7'. '5' passes both; '8'
  // fails, as its min is '7'.
  const __m128i digits = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(next, _mm_set1_epi8('3')), next),
                                       _mm_cmpeq_epi8(_mm_min_epu8(next, _mm_set1_epi8('7')), next));
  const __m128i references = _mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('#')),
                                          _mm_cmpeq_epi8(next, _mm_set1_epi8('c')));
  // The neighbour tests were made for every byte of the block, whatever that byte is; each counts
  // only where its own pivot character stands.
  const __m128i hits = _mm_or_si128(_mm_and_si128(colon, _mm_and_si128(leads, slashes)),
                                    _mm_or_si128(_mm_and_si128(percent, digits), _mm_and_si128(amp, references)));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

// Index 0 has no byte before it, so it is tested alone and the blocks start at 1.
QUENLOW_TARGET("sse2") std::size_t FindPivotSse2(const char* text, std::size_t length) {
  if (length == 0 || IsPivotAt(text, length, 0)) return 0;
  std::size_t i = 1;
  // More than 16 bytes must remain, as the load of the next bytes reaches text[i + 16]. With
  // length 18 one block covers 1 to 16 and reads text[17] as a neighbour; index 17 is then left to
  // the plain loop.
  for (; length - i > 16; i += 16) {
    if (const unsigned mask = PivotMaskSse2(text + i)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  return FindPivotPlain(text, length, i);
}

QUENLOW_TARGET("sse2") LineBreaks CountLineBreaksSse2(const char* text, std::size_t length) {
  const __m128i feed = _mm_set1_epi8('\n');
  LineBreaks breaks;
  std::size_t i = 0;
  // Exactly 16 remaining bytes are enough here, as a line feed is recognised without its
  // neighbours.
  for (; length - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feed)))) {
      breaks.count += static_cast<unsigned>(__builtin_popcount(mask));
      // HighestBit needs a mask other than zero, which the condition above ensures. A mask of 0x12
      // has bits 1 and 4 set, so the last line feed is at i + 4 and afterLast becomes i + 5.
      breaks.afterLast = i + static_cast<std::size_t>(HighestBit(mask)) + 1;
    }
  }
  const LineBreaks rest = CountLineBreaksPlain(text + i, length - i);
  breaks.count += rest.count;
  // Taken over only when the tail has a line feed; otherwise its 0 would wipe out the position
  // found in the blocks. For 20 bytes with line feeds at 5 and 17, the block gives afterLast 6 and
  // the tail, starting at 16, gives 2, so the result is 18.
  if (rest.count != 0) breaks.afterLast = i + rest.afterLast;
  return breaks;
}

QUENLOW_TARGET("sse2") std::size_t FindMarkerStartSse2(const char* text, std::size_t length, std::size_t at) {
  const __m128i open = _mm_set1_epi8('['), f = _mm_set1_epi8('F');
  // A block needs 17 bytes, since `next` reads one past the 16 tested. A '[' in the text's last
  // byte is thus left to the plain loop, which accepts it with nothing after it.
  for (; at + 17 <= length; at += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 1));
    const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(here, open),
                                      _mm_or_si128(_mm_cmpeq_epi8(next, f), _mm_cmpeq_epi8(next, open)));
    if (const int mask = _mm_movemask_epi8(hit); mask != 0) {
      return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
  }
  return FindMarkerStartPlain(text, length, at);
}

#endif

#ifdef QUENLOW_X86_SIMD

__attribute__((target("avx2"))) unsigned PivotMaskAvx2(const char* at) {
  // The same test as PivotMaskSse2 on 32 bytes, so a change to the rule has to be made in
  // IsPivotAt and in both masks. It reads from at - 1 to at + 32.
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i colon = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(':'));
  const __m256i percent = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('%'));
  const __m256i amp = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('&'));
  const __m256i any = _mm256_or_si256(colon, _mm256_or_si256(percent, amp));
  // testz gives 1 when the AND of its operands is all zero, so passing `any` twice asks whether
  // the block has no candidate.
  if (_mm256_testz_si256(any, any)) return 0;
  const __m256i lead =
      _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1)), _mm256_set1_epi8(0x20));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  const __m256i leads = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(lead, _mm256_set1_epi8('r')),
                                                        _mm256_cmpeq_epi8(lead, _mm256_set1_epi8('x'))),
                                        _mm256_or_si256(_mm256_cmpeq_epi8(lead, _mm256_set1_epi8('l')),
                                                        _mm256_cmpeq_epi8(lead, _mm256_set1_epi8('t'))));
  const __m256i slashes = _mm256_or_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('/')),
                                          _mm256_or_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('%')),
                                                          _mm256_cmpeq_epi8(next, _mm256_set1_epi8('&'))));
  const __m256i digits = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(next, _mm256_set1_epi8('3')), next),
                                          _mm256_cmpeq_epi8(_mm256_min_epu8(next, _mm256_set1_epi8('7')), next));
  const __m256i references = _mm256_or_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('#')),
                                             _mm256_cmpeq_epi8(next, _mm256_set1_epi8('c')));
  const __m256i hits =
      _mm256_or_si256(_mm256_and_si256(colon, _mm256_and_si256(leads, slashes)),
                      _mm256_or_si256(_mm256_and_si256(percent, digits), _mm256_and_si256(amp, references)));
  return static_cast<unsigned>(_mm256_movemask_epi8(hits));
}

__attribute__((target("avx2"))) std::size_t FindPivotAvx2(const char* text, std::size_t length) {
  if (length == 0 || IsPivotAt(text, length, 0)) return 0;
  std::size_t i = 1;
  // As in FindPivotSse2, one byte beyond the block must exist: text[i + 32] is read as a
  // neighbour.
  for (; length - i > 32; i += 32) {
    if (const unsigned mask = PivotMaskAvx2(text + i)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  return FindPivotPlain(text, length, i);
}

// Counting adds each block's matches up in bytes (at most 255 blocks before
// they are summed), which costs less than a mask and a popcount per block;
// the last line feed is then found from the end.
__attribute__((target("avx2"))) LineBreaks CountLineBreaksAvx2(const char* text, std::size_t length) {
  // The span between two links of a line is short: masks cost less there.
  if (length < 1024) return CountLineBreaksSse2(text, length);
  const __m256i feed = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  LineBreaks breaks;
  std::size_t i = 0;
  while (length - i >= 32) {
    __m256i sums = zero;
    // A byte of `sums` grows by at most 1 per block, so 255 blocks just fit and one more could
    // wrap it to 0. A text of 10000 bytes has 312 whole blocks, taken as 255 and then 57, with 16
    // bytes left for the plain loop.
    const std::size_t blocks = std::min<std::size_t>((length - i) / 32, 255);
    for (std::size_t b = 0; b < blocks; ++b, i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
      // A match compares to 0xff, which is -1, so subtracting it adds 1 to that byte's count.
      sums = _mm256_sub_epi8(sums, _mm256_cmpeq_epi8(v, feed));
    }
    std::uint64_t lanes[4];  // stored, as 32-bit x86 extracts no 64-bit lane
    // The sum of absolute differences from zero adds each group of eight bytes into a 64-bit lane,
    // at most 8 * 255 = 2040, so nothing overflows before the four lanes are added.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), _mm256_sad_epu8(sums, zero));
    breaks.count += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
  const LineBreaks rest = CountLineBreaksPlain(text + i, length - i);
  // A line feed in the tail lies after those in the blocks, so it settles afterLast and the
  // backward search is not needed.
  if (rest.count != 0) {
    breaks.count += rest.count;
    breaks.afterLast = i + rest.afterLast;
    return breaks;
  }
  if (breaks.count == 0) return breaks;
  // The loop has no bound of its own: the count above is not zero, so a block with a line feed is
  // met before i would pass 0. As i is a multiple of 32, the steps back land on the blocks already
  // counted.
  while (true) {  // a line feed lies in the blocks before i
    i -= 32;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
    if (const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, feed)))) {
      breaks.afterLast = i + static_cast<std::size_t>(HighestBit(mask)) + 1;
      return breaks;
    }
  }
}

#endif

}  // namespace

// Answers for this build and this processor together: a kernel that was not compiled in falls to
// the default and is false, whatever the processor can do.
bool SearchKernelAvailable(SearchKernel kernel) {
  switch (kernel) {
    case SearchKernel::Plain: return true;
#ifdef QUENLOW_X86_SIMD
    case SearchKernel::Sse2: return __builtin_cpu_supports("sse2");
    case SearchKernel::Avx2: return __builtin_cpu_supports("avx2");
#elif defined(QUENLOW_SSE2)
    case SearchKernel::Sse2: return true;
#endif
    default: return false;
  }
}

SearchKernel BestSearchKernel() {
  // Tried from the widest down, and Plain always remains. The static is initialised once, on the
  // first call, and that is safe across threads.
  static const SearchKernel best = SearchKernelAvailable(SearchKernel::Avx2)   ? SearchKernel::Avx2
                                   : SearchKernelAvailable(SearchKernel::Sse2) ? SearchKernel::Sse2
                                                                               : SearchKernel::Plain;
  return best;
}

const char* SearchKernelName(SearchKernel kernel) {
  switch (kernel) {
    case SearchKernel::Plain: return "plain";
    case SearchKernel::Sse2: return "sse2";
    case SearchKernel::Avx2: return "avx2";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer.
  return "?";
}

// The kernel is not checked against the processor here: naming one that SearchKernelAvailable
// refuses can run instructions the processor lacks. One that was not compiled in falls back to the
// plain loop.
std::size_t FindPivot(SearchKernel kernel, const char* text, std::size_t length) {
  switch (kernel) {
#ifdef QUENLOW_X86_SIMD
    case SearchKernel::Avx2: return FindPivotAvx2(text, length);
#endif
#ifdef QUENLOW_SSE2
    case SearchKernel::Sse2: return FindPivotSse2(text, length);
#endif
    default: return FindPivotPlain(text, length);
  }
}

LineBreaks CountLineBreaks(SearchKernel kernel, const char* text, std::size_t length) {
  switch (kernel) {
#ifdef QUENLOW_X86_SIMD
    case SearchKernel::Avx2: return CountLineBreaksAvx2(text, length);
#endif
#ifdef QUENLOW_SSE2
    case SearchKernel::Sse2: return CountLineBreaksSse2(text, length);
#endif
    default: return CountLineBreaksPlain(text, length);
  }
}

// The smaller searches: SSE2 where any vector kernel is chosen.
std::size_t FindMarkerStart(SearchKernel kernel, const char* text, std::size_t length, std::size_t at) {
#ifdef QUENLOW_SSE2
  // Avx2 takes this path too, as there is no 32-byte version of this search.
  if (kernel != SearchKernel::Plain) return FindMarkerStartSse2(text, length, at);
#else
  (void)kernel;
#endif
  return FindMarkerStartPlain(text, length, at);
}

}  // namespace quenlow::links
