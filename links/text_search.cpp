#include "links/text_search.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QUENLOW_X86_SIMD 1
#include <immintrin.h>
#endif

namespace quenlow::links {
namespace {

bool IsPivot(char c) { return c == ':' || c == '%' || c == '&'; }

std::size_t FindPivotPlain(const char* text, std::size_t length) {
  std::size_t i = 0;
  while (i < length && !IsPivot(text[i])) ++i;
  return i;
}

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

#ifdef QUENLOW_X86_SIMD

// Bit i of a block's mask stands for its byte i.
int HighestBit(unsigned mask) { return 31 - __builtin_clz(mask); }

__attribute__((target("sse2"))) std::size_t FindPivotSse2(const char* text, std::size_t length) {
  const __m128i colon = _mm_set1_epi8(':'), percent = _mm_set1_epi8('%'), amp = _mm_set1_epi8('&');
  std::size_t i = 0;
  for (; length - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, colon),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, percent), _mm_cmpeq_epi8(v, amp)));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit))) return i + __builtin_ctz(mask);
  }
  return i + FindPivotPlain(text + i, length - i);
}

__attribute__((target("sse2"))) LineBreaks CountLineBreaksSse2(const char* text, std::size_t length) {
  const __m128i feed = _mm_set1_epi8('\n');
  LineBreaks breaks;
  std::size_t i = 0;
  for (; length - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feed)))) {
      breaks.count += static_cast<unsigned>(__builtin_popcount(mask));
      breaks.afterLast = i + static_cast<std::size_t>(HighestBit(mask)) + 1;
    }
  }
  const LineBreaks rest = CountLineBreaksPlain(text + i, length - i);
  breaks.count += rest.count;
  if (rest.count != 0) breaks.afterLast = i + rest.afterLast;
  return breaks;
}

__attribute__((target("avx2"))) inline __m256i PivotHits(const char* at) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(':')),
                         _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('%')),
                                         _mm256_cmpeq_epi8(v, _mm256_set1_epi8('&'))));
}

// Two blocks a step: text without a pivot is the common case.
__attribute__((target("avx2"))) std::size_t FindPivotAvx2(const char* text, std::size_t length) {
  std::size_t i = 0;
  for (; length - i >= 64; i += 64) {
    const __m256i a = PivotHits(text + i), b = PivotHits(text + i + 32);
    if (_mm256_testz_si256(_mm256_or_si256(a, b), _mm256_or_si256(a, b))) continue;
    if (const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(a))) return i + __builtin_ctz(mask);
    return i + 32 + __builtin_ctz(static_cast<unsigned>(_mm256_movemask_epi8(b)));
  }
  return i + FindPivotSse2(text + i, length - i);
}

__attribute__((target("avx2,popcnt"))) LineBreaks CountLineBreaksAvx2(const char* text, std::size_t length) {
  const __m256i feed = _mm256_set1_epi8('\n');
  LineBreaks breaks;
  std::size_t i = 0;
  for (; length - i >= 32; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
    if (const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, feed)))) {
      breaks.count += static_cast<unsigned>(__builtin_popcount(mask));
      breaks.afterLast = i + static_cast<std::size_t>(HighestBit(mask)) + 1;
    }
  }
  const LineBreaks rest = CountLineBreaksSse2(text + i, length - i);
  breaks.count += rest.count;
  if (rest.count != 0) breaks.afterLast = i + rest.afterLast;
  return breaks;
}

#endif

}  // namespace

bool SearchKernelAvailable(SearchKernel kernel) {
  switch (kernel) {
    case SearchKernel::Plain: return true;
#ifdef QUENLOW_X86_SIMD
    case SearchKernel::Sse2: return __builtin_cpu_supports("sse2");
    case SearchKernel::Avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#endif
    default: return false;
  }
}

SearchKernel BestSearchKernel() {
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
  return "?";
}

std::size_t FindPivot(SearchKernel kernel, const char* text, std::size_t length) {
  switch (kernel) {
#ifdef QUENLOW_X86_SIMD
    case SearchKernel::Avx2: return FindPivotAvx2(text, length);
    case SearchKernel::Sse2: return FindPivotSse2(text, length);
#endif
    default: return FindPivotPlain(text, length);
  }
}

LineBreaks CountLineBreaks(SearchKernel kernel, const char* text, std::size_t length) {
  switch (kernel) {
#ifdef QUENLOW_X86_SIMD
    case SearchKernel::Avx2: return CountLineBreaksAvx2(text, length);
    case SearchKernel::Sse2: return CountLineBreaksSse2(text, length);
#endif
    default: return CountLineBreaksPlain(text, length);
  }
}

}  // namespace quenlow::links
