/*
 * Compares what stands before an address's first colon with a list of schemes, ignoring ASCII
 * case.
 */
#include "conversion/open_policy.h"

#include <algorithm>

#include "conversion/byte_string.h"

namespace quenlow {

bool HasSchemeOf(std::string_view address, std::span<const std::string_view> schemes) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = address.substr(0, colon);
  const auto sameLetters = [](char a, char b) { return bytes::UpperCase(a) == bytes::UpperCase(b); };
  return std::any_of(schemes.begin(), schemes.end(),
                     [&](std::string_view allowed) {
                       // Both ends are given, so lengths must match too: "https" does not pass as
                       // "http", nor "xhttp" as "http".
                       return std::equal(allowed.begin(), allowed.end(), scheme.begin(),
                                         scheme.end(), sameLetters);
                     });
}

}  // namespace quenlow
