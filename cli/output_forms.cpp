#include "cli/output_forms.h"

#include "links/link_reader.h"

namespace quenlow::cli {

std::string PercentEncoded(std::string_view bytes) {
  static constexpr std::string_view kUnsafe = "\"<>\\^`{|}";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b > 0x20 && b < 0x7f && kUnsafe.find(c) == std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

nlohmann::json MendedList(unsigned mended) {
  nlohmann::json list = nlohmann::json::array();
  if (mended & links::MendedPercent) list.push_back("percent-encoding");
  if (mended & links::MendedEntity) list.push_back("html-entities");
  if (mended & links::MendedUrlSafe) list.push_back("url-safe-alphabet");
  return list;
}

std::string JsonLine(const nlohmann::json& object) {
  // Texts are UTF-8 already; a file name that is not cannot break the line.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace quenlow::cli
