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

}  // namespace quenlow::links
