#include "links/link_writer.h"

#include "codec/base_x_codec.h"

// Marks a message for quenlow-cli's catalog.
#ifndef N_
#define N_(text) text
#endif

namespace quenlow::links {

std::string EncodeLink(Scheme scheme, std::string_view address) {
  std::string text;
  switch (scheme) {
    case Scheme::Flashget: text = "[FLASHGET]" + std::string(address) + "[FLASHGET]"; break;
    case Scheme::Thunder: text = "AA" + std::string(address) + "ZZ"; break;
    case Scheme::Qqdl: text = address; break;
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

}  // namespace quenlow::links
