// The forms an address is written in besides its bytes: percent-encoded text
// and JSON Lines.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "links/link_writer.h"

namespace quenlow::cli {

using links::PercentEncoded;

// What was mended in a link (links::Mended flags), as JSON names.
nlohmann::json MendedList(unsigned mended);

// One object as one line of text.
std::string JsonLine(const nlohmann::json& object);

}  // namespace quenlow::cli
