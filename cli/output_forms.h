// The forms an address is written in besides its bytes: percent-encoded text
// and JSON Lines.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quenlow::cli {

// Bytes a downloader's command line takes as they are; the rest as %XX.
std::string PercentEncoded(std::string_view bytes);

// What was mended in a link (links::Mended flags), as JSON names.
nlohmann::json MendedList(unsigned mended);

// One object as one line of text.
std::string JsonLine(const nlohmann::json& object);

}  // namespace quenlow::cli
