// GB18030 through the Windows code page 54936, or GBK (936) where the system
// lacks it (Wine): the same bytes for every GBK character.
#include <windows.h>

#include "conversion/charset.h"

namespace quenlow::charset {
namespace {

UINT GbCodePage() {
  static const UINT codePage = IsValidCodePage(54936) ? 54936 : 936;
  return codePage;
}

std::wstring Wide(UINT codePage, DWORD flags, std::string_view bytes, bool& ok) {
  ok = true;
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  if (n <= 0) {
    ok = false;
    return {};
  }
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, flags, bytes.data(), size, wide.data(), n);
  return wide;
}

std::string Narrow(UINT codePage, const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(codePage, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

std::string Gb18030ToUtf8(std::string_view bytes) {
  bool ok = false;
  // Strictly first; failing that, the system puts U+FFFD where the bytes are
  // no character.
  std::wstring wide = Wide(GbCodePage(), MB_ERR_INVALID_CHARS, bytes, ok);
  if (!ok) wide = Wide(GbCodePage(), 0, bytes, ok);
  return Narrow(CP_UTF8, wide);
}

std::optional<std::string> Utf8ToGb18030(std::string_view text) {
  if (!IsUtf8(text)) return std::nullopt;
  bool ok = false;
  const std::wstring wide = Wide(CP_UTF8, MB_ERR_INVALID_CHARS, text, ok);
  if (!ok) return std::nullopt;
  return Narrow(GbCodePage(), wide);
}

}  // namespace quenlow::charset
