// A JSON text read through nlohmann-json's events, by one parser for every
// reader that takes it: on Windows the task lists and aria2's answers share
// its code, a fifth of a small program.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace quenlow::links {

// Feeds `text`'s events to `events`; false when it is not JSON (or `events`
// stopped the reading). The JSON parser alone: the library's sax_parse
// takes the format at run time, and so brings its readers of CBOR,
// MessagePack, UBJSON and BSON (20 KB of the hand-over program, and as much
// of the page) that nothing here reads.
template <typename Events>
bool ParseJson(std::string_view text, Events& events) {
  using Adapter = nlohmann::detail::iterator_input_adapter<const char*>;
  return nlohmann::detail::parser<nlohmann::json, Adapter>(Adapter(text.data(), text.data() + text.size()), nullptr,
                                                           true, false)
      .sax_parse(&events, true);
}

// ParseJson, compiled once for events of any kind.
bool ParseJsonEvents(std::string_view text, nlohmann::json_sax<nlohmann::json>& events);

}  // namespace quenlow::links
