/*
 * String helpers that count positions from 1 and clamp or ignore out-of-range arguments instead of
 * failing.
 */
#include "conversion/byte_string.h"

#include <algorithm>

namespace quenlow::bytes {
namespace {

// Signed, so negative positions and counts compare as negative rather than as huge unsigned
// values.
std::ptrdiff_t Length(std::string_view text) {
  return static_cast<std::ptrdiff_t>(text.size());
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperCase(c);
  return result;
}

std::ptrdiff_t Find(std::string_view needle, std::string_view text) {
  // Without this, find would match at once and give 1; an empty needle counts as absent.
  if (needle.empty()) return 0;
  const auto at = text.find(needle);
  return at == std::string_view::npos ? 0 : static_cast<std::ptrdiff_t>(at) + 1;
}

std::string Copy(std::string_view text, std::ptrdiff_t position, std::ptrdiff_t count) {
  // The count is not shortened to match: position -1, count 2 on "abc" gives "ab".
  position = std::max<std::ptrdiff_t>(position, 1);
  if (position > Length(text) || count < 0) return {};
  count = std::min(count, Length(text) - position + 1);
  return std::string(text.substr(static_cast<std::size_t>(position - 1),
                                 static_cast<std::size_t>(count)));
}

void Delete(std::string& text, std::ptrdiff_t position, std::ptrdiff_t count) {
  if (position < 1 || position > Length(text) || count <= 0) return;
  // Compared with what is left, so a huge count cannot overflow.
  count = std::min(count, Length(text) - position + 1);
  text.erase(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(count));
}

void Insert(std::string_view piece, std::string& text, std::ptrdiff_t position) {
  // Length + 1 appends.
  position = std::clamp<std::ptrdiff_t>(position, 1, Length(text) + 1);
  text.insert(static_cast<std::size_t>(position - 1), piece);
}

}  // namespace quenlow::bytes
