#include "conversion/display.h"

#include <algorithm>
#include <cstddef>

#include "conversion/byte_string.h"

namespace quenlow {

std::string ShortenForDisplay(std::string_view text, std::int32_t limit) {
  const auto length = static_cast<std::int64_t>(text.size());
  if (length < limit) return std::string(text);
  // 64-bit, so that no limit can overflow the count.
  const std::int64_t n = length + 3 - static_cast<std::int64_t>(limit);
  // Past the end both mean the same (clip, append), and clamping keeps them in
  // range of a 32-bit ptrdiff_t.
  const auto clamp = [&](std::int64_t v) {
    return static_cast<std::ptrdiff_t>(std::min(v, length + 1));
  };
  std::string result(text);
  bytes::Delete(result, clamp(n / 2), clamp(n));
  bytes::Insert(ElisionMarker, result, clamp(n / 2));
  return result;
}

}  // namespace quenlow
