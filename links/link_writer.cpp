/*
 * Wraps an address in a link scheme's frame, Base64-encodes it and puts the scheme's prefix in
 * front. The round-trip check reads such a link back with a fresh reader and names a reason when
 * the address does not return unchanged. Separately, addresses are tested against the schemes
 * aria2 takes, and escaped byte by byte into printable ASCII.
 */
#include "links/link_writer.h"

#include <array>

#include "codec/base_x_codec.h"
#include "conversion/open_policy.h"
#include "messages/mark.h"

namespace quenlow::links {

std::string EncodeLink(Scheme scheme, std::string_view address) {
  std::string text;
  switch (scheme) {
    case Scheme::Flashget: text = "[FLASHGET]" + std::string(address) + "[FLASHGET]"; break;
    case Scheme::Thunder: text = "AA" + std::string(address) + "ZZ"; break;
    case Scheme::Qqdl: text = address; break;
    case Scheme::List: return {};  // lists are read, never written
  }
  return std::string(SchemePrefix(scheme)) + codec::EncodeBase64String(text);
}

const char* RoundTripFault(Scheme scheme, std::string_view link, std::string_view address) {
  StringSink back;
  LinkReader check;
  check.Feed(link, back);
  check.Finish(back);
  // Equal text is not enough: a chain of one also shows that just the outer link was unwrapped.
  // Nesting is tested first below, as it explains a mismatch whatever the scheme.
  if (back.text == address && check.report().chain.size() == 1) return nullptr;
  if (check.report().chain.size() > 1) return N_("the address is itself a link, which reading would unwrap");
  if (scheme == Scheme::Flashget) return N_("the address holds \"[FLASHGET]\", which reading removes");
  return N_("reading the link would not give the address back");
}

const char* NotForAria2(std::string_view address) {
  if (HasSchemeOf(address, Aria2Schemes)) return nullptr;
  return N_("aria2 downloads only http, https, ftp, sftp and magnet addresses");
}

std::string PercentEncoded(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendPercentEncoded(out, bytes);
  return out;
}

void AppendPercentEncoded(std::string& out, std::string_view bytes) {
  // Bytes sent as they are: printable ASCII but the blank and what no URI holds.
  static constexpr auto kKept = [] {
    std::array<bool, 256> kept{};
    // '%' is kept, so an address already holding "%20" is not escaped twice.
    for (int b = 0x21; b < 0x7f; ++b) kept[b] = std::string_view("\"<>\\^`{|}").find(static_cast<char>(b)) == std::string_view::npos;
    return kept;
  }();
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Most addresses are kept whole: their runs are appended at once.
    const std::size_t run = i;
    while (i < bytes.size() && kKept[static_cast<unsigned char>(bytes[i])]) ++i;
    out.append(bytes.substr(run, i - run));
    // The run reached the end, and the read below would pass it.
    if (i == bytes.size()) break;
    const auto b = static_cast<unsigned char>(bytes[i++]);
    // Byte 0xC4 gives 'C' (12) and '4', so "%C4".
    const char escape[] = {'%', kHex[b >> 4], kHex[b & 15]};
    out.append(escape, 3);
  }
}

}  // namespace quenlow::links
