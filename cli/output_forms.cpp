#include "cli/output_forms.h"

#include "links/link_reader.h"

namespace quenlow::cli {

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
