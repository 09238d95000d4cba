// Turning a Flashget link into the address it carries.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenlow {

inline constexpr std::string_view LinkPrefix = "Flashget://";
// Searched for in its upper-case form, "[FLASHGET]", exactly and case-sensitively.
inline constexpr std::string_view PayloadMarker = "[flashget]";

// Shown when the input holds no link; code page 936 bytes of
// "链接不合法，应该为“Flashget://”形式".
inline constexpr std::string_view RejectionMessage =
    "\xc1\xb4\xbd\xd3\xb2\xbb\xba\xcf\xb7\xa8\xa3\xac\xd3\xa6\xb8\xc3\xce\xaa\xa1\xb0"
    "Flashget://"
    "\xa1\xb1\xd0\xce\xca\xbd";
inline constexpr unsigned RejectionMessageCodePage = 936;

struct ConvertedLink {
  std::string address;  // the full address, for the clipboard and the open request
  std::string display;  // its shortened form, for the output box
};

// Nothing when `input` does not contain the prefix (ASCII letter case aside).
// Otherwise the payload after the first occurrence of the prefix is decoded as
// Base64 and every upper-case marker is removed, including ones that a removal
// forms by joining the text around it. Never fails beyond the rejection: a
// payload that is not Base64 gives a partial or empty address.
std::optional<ConvertedLink> ConvertLink(std::string_view input);

// The address alone, as ConvertLink finds it.
std::optional<std::string> LinkAddress(std::string_view input);

// Removes every "[FLASHGET]", as repeated removal of the leftmost one would.
std::string StripMarkers(std::string_view decoded);
void StripMarkersInPlace(std::string& text);

// The full address of the last accepted conversion; empty until then.
// Written only by ConvertAndKeep.
extern std::string ConvertedAddress;

// ConvertLink, keeping the address in ConvertedAddress when accepted. Returns
// the display text, or nothing (and leaves ConvertedAddress alone) on rejection.
std::optional<std::string> ConvertAndKeep(std::string_view input);

}  // namespace quenlow
