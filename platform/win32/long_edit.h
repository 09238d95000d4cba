// Edit boxes for texts of any length on Win32. An EDIT control lays out its
// whole line, which for a text of megabytes takes seconds, or (under Wine)
// fails; this keeps at most kShown characters in the control and the rest
// behind them, and answers for the whole text.
#pragma once

#include <windows.h>

#include <cstddef>

namespace quenlow::platform::backend {

inline constexpr std::size_t kShownInEdit = 512;

// Subclasses the EDIT control `edit`: WM_SETTEXT, WM_GETTEXT and
// WM_GETTEXTLENGTH take and give the whole text; pasting, copying, cutting and
// typing over the whole selection work on the whole text.
void KeepLongTexts(HWND edit);

}  // namespace quenlow::platform::backend
