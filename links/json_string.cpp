/*
 * Walks the text one UTF-8 character at a time, escaping what JSON forbids raw and copying the
 * rest.
 */
#include "links/json_string.h"

#include "conversion/charset.h"

namespace quenlow::links {

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = charset::Utf8CharacterAt(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a valid character right after it survives.
      ++at;
      continue;
    }
    const char c = text[at];
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  out += '"';
}

}  // namespace quenlow::links
