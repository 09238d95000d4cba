#include "cli/io.h"

#include <algorithm>
#include <cstring>

namespace quenlow::cli {

std::ptrdiff_t StringInput::Read(char* buffer, std::size_t size) {
  const std::size_t n = std::min({size, piece_, text_.size() - at_});
  std::memcpy(buffer, text_.data() + at_, n);
  at_ += n;
  return static_cast<std::ptrdiff_t>(n);
}

}  // namespace quenlow::cli
