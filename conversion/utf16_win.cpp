/*
 * Converts between code page bytes and UTF-16 by asking the system twice, first for the length and
 * then for the text.
 */
#include "conversion/utf16_win.h"

namespace quenlow::charset {

bool Widen(std::string_view bytes, UINT codePage, DWORD flags, std::wstring& wide) {
  wide.clear();
  // The system call treats a length of 0 as an error, so empty text succeeds here.
  if (bytes.empty()) return true;
  const int size = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  // With MB_ERR_INVALID_CHARS, malformed bytes end here and wide stays empty.
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  MultiByteToWideChar(codePage, flags, bytes.data(), size, wide.data(), n);
  return true;
}

std::wstring Widen(std::string_view bytes, UINT codePage) {
  std::wstring wide;
  Widen(bytes, codePage, 0, wide);
  return wide;
}

std::string Narrow(std::wstring_view wide, UINT codePage) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(codePage, 0, wide.data(), size, bytes.data(), n, nullptr, nullptr);
  return bytes;
}

}  // namespace quenlow::charset
