#include "cli/io.h"

#include <algorithm>
#include <cstring>

namespace quenlow::cli {

std::ptrdiff_t StringInput::Read(char* buffer, std::size_t size) {
  // Seek keeps at_ within the text, so this cannot wrap; 0 means the end.
  const std::size_t n = std::min({size, piece_, text_.size() - at_});
  std::memcpy(buffer, text_.data() + at_, n);
  at_ += n;
  return static_cast<std::ptrdiff_t>(n);
}

BufferedOutput::BufferedOutput(Output& out) : out_(out) { buffer_.reserve(Block); }

// Hot: on the path of links one a line (see Converter::FastRecord).
[[gnu::hot]] void BufferedOutput::Write(std::string_view bytes) {
  // Large writes go out as they are: copied to the buffer, a large address
  // would cost fresh pages of it (a fault each) for nothing.
  constexpr std::size_t kDirect = std::size_t{64} << 10;
  if (failed_) return;
  if (buffer_.size() + bytes.size() > Block || bytes.size() >= kDirect) Flush();
  if (bytes.size() >= kDirect) {
    failed_ = failed_ || !out_.Write(bytes);
  } else {
    buffer_.append(bytes);
  }
}

void BufferedOutput::Flush() {
  if (!failed_ && !buffer_.empty()) failed_ = !out_.Write(buffer_);
  buffer_.clear();
}

}  // namespace quenlow::cli
