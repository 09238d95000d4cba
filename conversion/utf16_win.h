// Bytes in a Windows code page and Windows' UTF-16, for every Windows-only
// file (the charset, the window's backend, the console, the downloader and
// the hand-over window): one conversion, written once.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace quenlow::charset {

// `bytes` in `codePage` as UTF-16; false where `flags` holds
// MB_ERR_INVALID_CHARS and they are not that code page's.
bool Widen(std::string_view bytes, UINT codePage, DWORD flags, std::wstring& wide);
// What is no character in `codePage` becomes U+FFFD.
std::wstring Widen(std::string_view bytes, UINT codePage = CP_UTF8);
std::string Narrow(std::wstring_view wide, UINT codePage = CP_UTF8);

}  // namespace quenlow::charset
