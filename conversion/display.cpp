#include "conversion/display.h"

#include <algorithm>
#include <cstddef>

namespace quenlow {

std::string ShortenForDisplay(std::string_view text, std::int32_t limit) {
  const auto length = static_cast<std::int64_t>(text.size());
  if (length < limit) return std::string(text);
  // 64-bit, so that no limit can overflow the count.
  const std::int64_t n = length + 3 - static_cast<std::int64_t>(limit);
  const std::int64_t p = n / 2;
  // Deleting n bytes at p and inserting the marker there, built from the two
  // kept pieces so that a long text is copied once, not copied and then shifted.
  // A p past the end deletes nothing and appends the marker.
  const auto head = static_cast<std::size_t>(std::min(p - 1, length));
  const auto tail = static_cast<std::size_t>(std::min(p - 1 + n, length));
  std::string result;
  result.reserve(head + ElisionMarker.size() + (text.size() - tail));
  result.append(text.substr(0, head)).append(ElisionMarker).append(text.substr(tail));
  return result;
}

}  // namespace quenlow
