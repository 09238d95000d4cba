// GB18030 through the Windows code page 54936, or GBK (936) where the system
// lacks it (Wine): the same bytes for every GBK character.
#include <windows.h>

#include "conversion/charset.h"
#include "conversion/utf16_win.h"

namespace quenlow::charset {
namespace {

UINT GbCodePage() {
  static const UINT codePage = IsValidCodePage(54936) ? 54936 : 936;
  return codePage;
}

}  // namespace

std::string Gb18030ToUtf8(std::string_view bytes) {
  // Strictly first; failing that, the system puts U+FFFD where the bytes are
  // no character.
  std::wstring wide;
  if (!Widen(bytes, GbCodePage(), MB_ERR_INVALID_CHARS, wide)) Widen(bytes, GbCodePage(), 0, wide);
  return Narrow(wide);
}

std::optional<std::string> Utf8ToGb18030(std::string_view text) {
  if (!IsUtf8(text)) return std::nullopt;
  std::wstring wide;
  if (!Widen(text, CP_UTF8, MB_ERR_INVALID_CHARS, wide)) return std::nullopt;
  return Narrow(wide, GbCodePage());
}

}  // namespace quenlow::charset
