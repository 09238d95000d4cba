// Addresses as text: their bytes are UTF-8 or, in the links these tools meet,
// GBK, whose superset GB18030 covers every character.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quenlow::charset {

// The length of the well-formed UTF-8 character that starts at `text[at]`
// (no overlong form, no surrogate, nothing past U+10FFFF), or 0 where none
// does; `at` is within `text`.
inline std::size_t Utf8CharacterAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view bytes);

// GB18030 bytes as UTF-8; a sequence that is no GB18030 character becomes
// U+FFFD, one per byte, so nothing is silently dropped.
std::string Gb18030ToUtf8(std::string_view bytes);

// UTF-8 text as GB18030 bytes; nothing when `text` is not UTF-8.
std::optional<std::string> Utf8ToGb18030(std::string_view text);

// Text for people: UTF-8 stays, anything else is read as GB18030, as the
// Linux window reads it.
std::string AsUtf8(std::string_view address);

}  // namespace quenlow::charset
