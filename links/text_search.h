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
// look for fewer) in the `length` bytes at `text`, or `length`.
std::size_t FindAnyOf(SearchKernel kernel, const char* text, std::size_t length, char a, char b, char c, char d);

// The first '[' at or after `at` that may begin Flashget's marker, "[FLASHGET]":
// followed by 'F', by another '[', or by nothing; `length` when there is none.
// A '[' alone is common in some text, so the pair is looked for.
std::size_t FindMarkerStart(SearchKernel kernel, const char* text, std::size_t length, std::size_t at);

// The first byte at or after `at` that ends a run of a JSON string's text: a
// quote, a backslash or a line break (any other control byte is kept as it
// is); `length` when there is none. Strings are most of a task list.
std::size_t FindStringStop(SearchKernel kernel, const char* text, std::size_t length, std::size_t at);

}  // namespace quenlow::links
