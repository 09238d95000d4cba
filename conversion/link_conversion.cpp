#include "conversion/link_conversion.h"

#include "codec/base_x_codec.h"
#include "conversion/byte_string.h"
#include "conversion/display.h"

namespace quenlow {

std::string ConvertedAddress;

std::string StripMarkers(std::string_view decoded) {
  const std::string marker = bytes::UpperCase(PayloadMarker);
  // One left-to-right pass, dropping a marker as soon as its last byte arrives.
  // The marker overlaps itself nowhere (no proper prefix is also a suffix), so
  // every order of removal ends in the same text as leftmost-first removal, and
  // this pass gets there in linear time even for nested markers.
  std::string out;
  out.reserve(decoded.size());
  for (const char c : decoded) {
    out.push_back(c);
    if (c == marker.back() && out.size() >= marker.size() &&
        std::string_view(out).substr(out.size() - marker.size()) == marker) {
      out.resize(out.size() - marker.size());
    }
  }
  return out;
}

std::optional<ConvertedLink> ConvertLink(std::string_view input) {
  const std::ptrdiff_t at = bytes::Find(bytes::UpperCase(LinkPrefix), bytes::UpperCase(input));
  if (at == 0) return std::nullopt;
  // The payload starts right after the prefix as typed, wherever it was found.
  const std::string_view payload = input.substr(static_cast<std::size_t>(at - 1) + LinkPrefix.size());
  ConvertedLink result;
  result.address = StripMarkers(codec::DecodeBase64String(payload));
  result.display = ShortenForDisplay(result.address, DisplayLimit);
  return result;
}

std::optional<std::string> ConvertAndKeep(std::string_view input) {
  auto converted = ConvertLink(input);
  if (!converted) return std::nullopt;
  ConvertedAddress = std::move(converted->address);
  return std::move(converted->display);
}

}  // namespace quenlow
