#include "conversion/charset.h"

#include <cstdint>
#include <cstring>

namespace quenlow::charset {

bool IsUtf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    // Most addresses are ASCII: eight bytes at a time while they are.
    std::uint64_t eight;
    if (n - i >= 8 && (std::memcpy(&eight, bytes.data() + i, 8), (eight & 0x8080808080808080u) == 0)) {
      i += 8;
      continue;
    }
    const std::size_t length = Utf8CharacterAt(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string AsUtf8(std::string_view address) {
  return IsUtf8(address) ? std::string(address) : Gb18030ToUtf8(address);
}

}  // namespace quenlow::charset
