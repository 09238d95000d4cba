#include "conversion/link_conversion.h"

#include <algorithm>
#include <cstring>

#include "codec/base_x_codec.h"
#include "conversion/byte_string.h"
#include "conversion/display.h"

namespace quenlow {

std::string ConvertedAddress;

void StripMarkersInPlace(std::string& text) {
  const std::string marker = bytes::UpperCase(PayloadMarker);
  // One left-to-right pass that drops a marker as soon as its last byte is
  // kept. The marker overlaps itself nowhere (no proper prefix is also a
  // suffix), so every order of removal ends in the same text as leftmost-first
  // removal, and this pass gets there in linear time even for nested markers.
  // Only a kept ']' can complete one, so the text moves in runs that end at
  // each ']', within its own storage: what is kept never outruns what is read.
  std::size_t kept = 0;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t close = text.find(marker.back(), from);
    const std::size_t end = close == std::string::npos ? text.size() : close + 1;
    if (kept != from) std::memmove(text.data() + kept, text.data() + from, end - from);
    kept += end - from;
    from = end;
    if (close != std::string::npos && std::string_view(text.data(), kept).ends_with(marker)) {
      kept -= marker.size();
    }
  }
  text.resize(kept);
}

std::string StripMarkers(std::string_view decoded) {
  std::string text(decoded);
  StripMarkersInPlace(text);
  return text;
}

std::optional<std::string> LinkAddress(std::string_view input) {
  // The prefix is looked for with ASCII letters compared without case, as the
  // upper-cased input and prefix would be, without copying the input.
  const auto at = std::search(input.begin(), input.end(), LinkPrefix.begin(), LinkPrefix.end(),
                              [](char a, char b) { return bytes::UpperCase(a) == bytes::UpperCase(b); });
  if (at == input.end()) return std::nullopt;
  // The payload starts right after the prefix as typed, wherever it was found.
  const std::string_view payload = input.substr(static_cast<std::size_t>(at - input.begin()) + LinkPrefix.size());
  std::string address = codec::DecodeBase64String(payload);
  StripMarkersInPlace(address);
  return address;
}

std::optional<ConvertedLink> ConvertLink(std::string_view input) {
  auto address = LinkAddress(input);
  if (!address) return std::nullopt;
  ConvertedLink result;
  result.display = ShortenForDisplay(*address, DisplayLimit);
  result.address = std::move(*address);
  return result;
}

std::optional<std::string> ConvertAndKeep(std::string_view input) {
  auto converted = ConvertLink(input);
  if (!converted) return std::nullopt;
  ConvertedAddress = std::move(converted->address);
  return std::move(converted->display);
}

}  // namespace quenlow
