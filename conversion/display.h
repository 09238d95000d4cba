// The shortened form of an address that the output box shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quenlow {

inline constexpr std::string_view ElisionMarker = "  .....  ";
inline constexpr std::int32_t DisplayLimit = 42;

// A text shorter than `limit` comes back unchanged. A longer one loses
// n = length + 3 - limit bytes from position n / 2 (clipped at the end), and the
// marker stands in their place. With limit 42 a text of 42 to 120 bytes shows
// 48; a longer one keeps only its head.
std::string ShortenForDisplay(std::string_view text, std::int32_t limit);

// Where ShortenForDisplay cuts a text of `length` bytes: unless `whole`, it
// keeps [0, head) and [tail, length) with the marker between them.
struct DisplayCut {
  bool whole;
  std::size_t head, tail;
};
DisplayCut DisplayCutFor(std::size_t length, std::int32_t limit);

}  // namespace quenlow
