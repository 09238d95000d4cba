// Which converted addresses the open action may hand to the desktop.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace quenlow {

// The schemes of web and download addresses. Anything else (a local path, a UNC
// share, file:, a handler such as ms-msdt: or search-ms:, text that reads as
// an option) could start a local program, so it is never handed over.
inline constexpr std::string_view OpenableSchemes[] = {
    "http", "https", "ftp", "ftps", "sftp", "magnet", "ed2k",
    "thunder", "qqdl", "flashget", "mms", "rtsp"};

// True when `address` begins with one of `schemes`, in any ASCII letter case,
// followed by ':'.
bool HasSchemeOf(std::string_view address, std::span<const std::string_view> schemes);

// True when `address` begins with one of OpenableSchemes.
inline bool IsOpenableAddress(std::string_view address) { return HasSchemeOf(address, OpenableSchemes); }

// Shown instead of opening; code page 936 bytes of "此地址不是网络地址，未打开".
inline constexpr std::string_view NotOpenedMessage =
    "\xb4\xcb\xb5\xd8\xd6\xb7\xb2\xbb\xca\xc7\xcd\xf8\xc2\xe7\xb5\xd8\xd6\xb7\xa3\xac\xce\xb4"
    "\xb4\xf2\xbf\xaa";
inline constexpr unsigned NotOpenedMessageCodePage = 936;
// How much of a refused address the message repeats.
inline constexpr std::size_t NotOpenedShownBytes = 200;

}  // namespace quenlow
