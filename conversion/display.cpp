#include "conversion/display.h"

#include <algorithm>
#include <cstddef>

namespace quenlow {

DisplayCut DisplayCutFor(std::size_t size, std::int32_t limit) {
  const auto length = static_cast<std::int64_t>(size);
  if (length < limit) return {true, size, size};
  // 64-bit, so that no limit can overflow the count.
  const std::int64_t n = length + 3 - static_cast<std::int64_t>(limit);
  const std::int64_t p = n / 2;
  // Deleting n bytes at p and inserting the marker there; a p past the end
  // deletes nothing and appends the marker.
  return {false, static_cast<std::size_t>(std::min(p - 1, length)),
          static_cast<std::size_t>(std::min(p - 1 + n, length))};
}

std::string ShortenForDisplay(std::string_view text, std::int32_t limit) {
  const DisplayCut cut = DisplayCutFor(text.size(), limit);
  if (cut.whole) return std::string(text);
  // Built from the two kept pieces, so that a long text is copied once, not
  // copied and then shifted.
  std::string result;
  result.reserve(cut.head + ElisionMarker.size() + (text.size() - cut.tail));
  result.append(text.substr(0, cut.head)).append(ElisionMarker).append(text.substr(cut.tail));
  return result;
}

}  // namespace quenlow
