/*
 * Instantiates the header's parser template here for the abstract event interface.
 */
#include "links/json_events.h"

namespace quenlow::links {

bool ParseJsonEvents(std::string_view text, nlohmann::json_sax<nlohmann::json>& events) {
  // Deduces the base type, so events arrive through virtual calls.
  return ParseJson(text, events);
}

}  // namespace quenlow::links
