#include "links/json_events.h"

namespace quenlow::links {
bool ParseJsonEvents(std::string_view text, nlohmann::json_sax<nlohmann::json>& events) {
  return nlohmann::json::sax_parse(text.begin(), text.end(), &events);
}

}  // namespace quenlow::links
