#include "links/link_writer.h"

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
  static constexpr std::string_view kUnsafe = "\"<>\\^`{|}";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b > 0x20 && b < 0x7f && kUnsafe.find(c) == std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace quenlow::links
