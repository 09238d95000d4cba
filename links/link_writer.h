// Writing links: an address as a Flashget, Thunder or QQDL link, and the
// check that reading the link gives the address back; an address as a URL.
#pragma once

#include <string>
#include <string_view>

#include "links/link_reader.h"

namespace quenlow::links {

// The `scheme` link that carries `address` (its bytes, as they are).
std::string EncodeLink(Scheme scheme, std::string_view address);

// An address's own bytes in the form a downloader's command line and a
// browser's link take: printable ASCII as it is, every other byte as %XX,
// so an address in GBK still names the file the server holds under it.
std::string PercentEncoded(std::string_view bytes);
// The same, appended to `out`.
void AppendPercentEncoded(std::string& out, std::string_view bytes);

// The schemes aria2 downloads: the addresses that may be sent to it.
inline constexpr std::string_view Aria2Schemes[] = {"http", "https", "ftp", "sftp", "magnet"};
// Why aria2 cannot be sent `address` (an English message, marked for
// translation); null when it can. It is sent percent-encoded (PercentEncoded).
const char* NotForAria2(std::string_view address);

// Why reading `link` would not give `address` back (an English message,
// marked for translation); null when it would.
const char* RoundTripFault(Scheme scheme, std::string_view link, std::string_view address);

}  // namespace quenlow::links
