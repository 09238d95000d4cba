// A JSON text read through nlohmann-json's events, by one parser for every
// reader that takes it: on Windows the task lists and aria2's answers share
// its code, a fifth of a small program.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace quenlow::links {

// Feeds `text`'s events to `events`; false when it is not JSON (or `events`
// stopped the reading).
bool ParseJsonEvents(std::string_view text, nlohmann::json_sax<nlohmann::json>& events);

}  // namespace quenlow::links
