// The two passes a scan makes over text that holds no link, which is most
// text: finding the next place a link's prefix can be spelled, and counting
// line breaks. Each has a plain loop and vector kernels (SSE2, AVX2) chosen
// once at run time; every kernel can be named, so tests force each one.
//
// Why those places: every spelling of "thunder://", "qqdl://",
// "Flashget://" or a task list's "thunderx://" holds its ':' either as itself
// or as an escape, and every escape the reader takes begins with '%' or '&'.
// Text without ':', '%' and '&' can therefore hold no link, whatever else it
// holds. Of those bytes only some can be in a prefix: a ':' after R, L, T or
// X (any case) and before
// '/' or the start of an escape; a '%' before 3 to 7, the first digit of an
// escaped letter or ':'; a '&' before '#' or 'c', as only numeric references
// and "&colon;" spell a prefix's letters or its ':'. The others (times,
// "https:", "50%", "&nbsp;", "%E4") are passed over with the rest.
#pragma once

#include <cstddef>
#include <cstdint>

// The SSE2 kernels on any x86, chosen at run time; in the page, the same code
// as WebAssembly SIMD, which emscripten's SSE2 header maps it to.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QUENLOW_X86_SIMD 1
#define QUENLOW_SSE2 1
#define QUENLOW_TARGET(features) __attribute__((target(features)))
#include <immintrin.h>
#elif defined(__EMSCRIPTEN__) && defined(__SSE2__)
#define QUENLOW_SSE2 1
#define QUENLOW_TARGET(features)
#include <emmintrin.h>
#endif

namespace quenlow::links {

enum class SearchKernel { Plain, Sse2, Avx2 };
bool SearchKernelAvailable(SearchKernel kernel);
SearchKernel BestSearchKernel();
const char* SearchKernelName(SearchKernel kernel);

// The index of the first ':', '%' or '&' in the `length` bytes at `text`
// that can be in a prefix, as above, or `length` when there is none. Where
// the byte before or after one is not in the text, it can.
std::size_t FindPivot(SearchKernel kernel, const char* text, std::size_t length);

struct LineBreaks {
  std::uint64_t count = 0;
  std::size_t afterLast = 0;  // the index just past the last '\n'; 0 when count is 0
};
// The line feeds in the `length` bytes at `text`.
LineBreaks CountLineBreaks(SearchKernel kernel, const char* text, std::size_t length);

// The smaller searches of the readers, under the same choice of kernel (so
// the plain ones are tested against the vector ones, and a 32-bit build
// without SSE2 in its baseline still runs the vector ones where the
// processor has them).

// The index of the first of the bytes `a`, `b`, `c` and `d` (one repeated to
// look for fewer) in the `length` bytes at `text`, or `length`. Inline: it is
// asked of every address and between every two escapes, mostly of short
// texts, where a call would cost as much as the search.
inline std::size_t FindAnyOf(SearchKernel kernel, const char* text, std::size_t length, char a, char b, char c,
                             char d);

// The first '[' at or after `at` that may begin Flashget's marker, "[FLASHGET]":
// followed by 'F', by another '[', or by nothing; `length` when there is none.
// A '[' alone is common in some text, so the pair is looked for.
std::size_t FindMarkerStart(SearchKernel kernel, const char* text, std::size_t length, std::size_t at);

// The first byte at or after `at` that ends a run of a JSON string's text: a
// quote, a backslash or a line break (any other control byte is kept as it
// is); `length` when there is none. Strings are most of a task list; inline,
// as FindAnyOf.
inline std::size_t FindStringStop(SearchKernel kernel, const char* text, std::size_t length, std::size_t at);

namespace kernels {

inline std::size_t FindAnyOfPlain(const char* text, std::size_t length, std::size_t i, char a, char b, char c,
                                  char d) {
  while (i < length && text[i] != a && text[i] != b && text[i] != c && text[i] != d) ++i;
  return i;
}

#ifdef QUENLOW_SSE2
// The bytes of the block at `at` that are `a`, `b`, `c` or `d`.
QUENLOW_TARGET("sse2") inline unsigned AnyOfMaskSse2(const char* at, __m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)),
                                                              _mm_or_si128(_mm_cmpeq_epi8(v, c), _mm_cmpeq_epi8(v, d)))));
}

// Most texts asked are addresses of a hundred bytes or so: the bytes past
// the last whole block are read as the last sixteen, the block overlapping
// the one before, not one at a time.
QUENLOW_TARGET("sse2")
inline std::size_t FindAnyOfSse2(const char* text, std::size_t length, char a, char b, char c, char d) {
  if (length < 16) return FindAnyOfPlain(text, length, 0, a, b, c, d);
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c), vd = _mm_set1_epi8(d);
  std::size_t i = 0;
  for (; i + 16 <= length; i += 16) {
    if (const unsigned mask = AnyOfMaskSse2(text + i, va, vb, vc, vd)) {
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
  }
  if (i == length) return length;
  const std::size_t last = length - 16;
  const unsigned mask = AnyOfMaskSse2(text + last, va, vb, vc, vd) >> (i - last);  // the bytes not yet read
  return mask != 0 ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : length;
}

// The bytes of the block at `at` that may end a string's run: a quote, a
// backslash, or a control byte (a line break is one: below 0x20, as no other
// byte of a string may be; compared signed, so bytes over 0x7f pass).
QUENLOW_TARGET("sse2") inline unsigned StringStopMaskSse2(const char* at) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i low = _mm_andnot_si128(_mm_cmplt_epi8(v, _mm_setzero_si128()), _mm_cmplt_epi8(v, _mm_set1_epi8(' ')));
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))), low)));
}
#endif

inline bool EndsStringRun(char c) { return c == '"' || c == '\\' || c == '\n' || c == '\r'; }

inline std::size_t FindStringStopPlain(const char* text, std::size_t length, std::size_t at) {
  while (at < length && !EndsStringRun(text[at])) ++at;
  return at;
}

#ifdef QUENLOW_SSE2
// The first byte of `mask` (byte 0 at `from`) that ends the run, or `none`:
// a control byte other than a line break is kept as it is.
inline std::size_t FirstStringStop(const char* text, std::size_t from, unsigned mask, std::size_t none) {
  for (; mask != 0; mask &= mask - 1) {
    const std::size_t at = from + static_cast<std::size_t>(__builtin_ctz(mask));
    if (EndsStringRun(text[at])) return at;
  }
  return none;
}

QUENLOW_TARGET("sse2") inline std::size_t FindStringStopSse2(const char* text, std::size_t length, std::size_t at) {
  if (length - at < 16) return FindStringStopPlain(text, length, at);
  for (; at + 16 <= length; at += 16) {
    if (const unsigned mask = StringStopMaskSse2(text + at)) {
      if (const std::size_t stop = FirstStringStop(text, at, mask, length); stop != length) return stop;
    }
  }
  if (at == length) return length;
  const std::size_t last = length - 16;  // the rest as the last sixteen bytes, as FindAnyOf reads them
  return FirstStringStop(text, at, StringStopMaskSse2(text + last) >> (at - last), length);
}
#endif

}  // namespace kernels

inline std::size_t FindAnyOf(SearchKernel kernel, const char* text, std::size_t length, char a, char b, char c,
                             char d) {
#ifdef QUENLOW_SSE2
  if (kernel != SearchKernel::Plain) return kernels::FindAnyOfSse2(text, length, a, b, c, d);
#else
  (void)kernel;
#endif
  return kernels::FindAnyOfPlain(text, length, 0, a, b, c, d);
}


// The first byte at or after `at` that ends a plain JSON string's text (one
// a parser would take as it stands): a quote, a backslash or any control
// byte; `length` when there is none. `high` is set where a byte before it
// is over 0x7f (the text is then to be checked as UTF-8).
namespace kernels {

inline std::size_t FindPlainStringEndPlain(const char* text, std::size_t length, std::size_t at, bool& high) {
  for (; at < length; ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '"' || c == '\\' || c < 0x20) return at;
    if (c > 0x7f) high = true;
  }
  return length;
}

#ifdef QUENLOW_SSE2
QUENLOW_TARGET("sse2")
inline std::size_t FindPlainStringEndSse2(const char* text, std::size_t length, std::size_t at, bool& high) {
  for (; at + 16 <= length; at += 16) {
    const unsigned stop = StringStopMaskSse2(text + at);
    const auto top = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at))));
    if (stop != 0) {
      if ((top & ((stop & (0u - stop)) - 1)) != 0) high = true;  // over 0x7f, before the stop
      return at + static_cast<std::size_t>(__builtin_ctz(stop));
    }
    if (top != 0) high = true;
  }
  return FindPlainStringEndPlain(text, length, at, high);
}
#endif

}  // namespace kernels

inline std::size_t FindPlainStringEnd(SearchKernel kernel, const char* text, std::size_t length, std::size_t at,
                                      bool& high) {
#ifdef QUENLOW_SSE2
  if (kernel != SearchKernel::Plain) return kernels::FindPlainStringEndSse2(text, length, at, high);
#else
  (void)kernel;
#endif
  return kernels::FindPlainStringEndPlain(text, length, at, high);
}

inline std::size_t FindStringStop(SearchKernel kernel, const char* text, std::size_t length, std::size_t at) {
#ifdef QUENLOW_SSE2
  if (kernel != SearchKernel::Plain) return kernels::FindStringStopSse2(text, length, at);
#else
  (void)kernel;
#endif
  return kernels::FindStringStopPlain(text, length, at);
}

}  // namespace quenlow::links
