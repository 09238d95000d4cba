// Addresses as text: their bytes are UTF-8 or, in the links these tools meet,
// GBK, whose superset GB18030 covers every character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenlow::charset {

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
