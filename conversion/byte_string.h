// Primitives on byte strings with 1-based positions and forgiving bounds: no
// call is ever out of range, it clips or does nothing instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenlow::bytes {

// a-z become A-Z; every other byte, including those of multi-byte characters,
// is left alone.
std::string UpperCase(std::string_view text);
// Inline: readers call it for every byte they compare.
constexpr char UpperCase(char byte) { return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte; }

// 1-based position of the leftmost occurrence of `needle`, or 0. An empty
// needle, or one longer than the text, is never found.
std::ptrdiff_t Find(std::string_view needle, std::string_view text);

// Up to `count` bytes from `position`; a position below 1 counts as 1; past the
// end, or a negative count, gives the empty string.
std::string Copy(std::string_view text, std::ptrdiff_t position, std::ptrdiff_t count);

// Removes up to `count` bytes from `position`; nothing for a position outside
// the text or a count of 0 or less.
void Delete(std::string& text, std::ptrdiff_t position, std::ptrdiff_t count);

// Inserts `piece` before `position`; below 1 inserts at the front, past
// length + 1 appends.
void Insert(std::string_view piece, std::string& text, std::ptrdiff_t position);

}  // namespace quenlow::bytes
