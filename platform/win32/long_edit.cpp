/*
 * Splits the text of an EDIT control in two: the control holds the front, a heap-allocated
 * `LongText` the tail, and the whole text is the one followed by the other. A window subclass
 * catches the messages that read or change text and joins or splits the parts. The helpers reach
 * the control through `DefSubclassProc`, which passes by this subclass and so sees only the shown
 * part. The state lives from `KeepLongTexts` until the control's WM_NCDESTROY.
 */
#include "platform/win32/long_edit.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace quenlow::platform::backend {
namespace {

constexpr UINT_PTR kSubclassId = 0x4C6F6E67;  // "Long"

// An empty tail means the control holds everything. Typing changes the shown part alone, so with a
// tail present that part may be shorter or longer than `kShownInEdit`.
struct LongText {
  std::wstring hidden;  // what follows the shown text
};

std::size_t ShownLength(HWND edit) {
  return static_cast<std::size_t>(DefSubclassProc(edit, WM_GETTEXTLENGTH, 0, 0));
}

// The extra character is room for the terminator; the resize to the copied count drops it again.
std::wstring Shown(HWND edit) {
  std::wstring text(ShownLength(edit) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      DefSubclassProc(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

// An empty box does not count as selected, though its selection runs from 0 to its length.
bool WholeSelected(HWND edit) {
  DWORD start = 0, end = 0;
  DefSubclassProc(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return start == 0 && end == ShownLength(edit) && end > 0;
}

// Shows the first kShownInEdit characters of `text` and keeps the rest.
LRESULT SetWhole(HWND edit, LongText& state, const wchar_t* text) {
  const std::size_t length = std::wcslen(text);
  if (length <= kShownInEdit) {
    state.hidden.clear();
    return DefSubclassProc(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  }
  // For 2000 characters, 512 go to the control and 1488 stay here.
  state.hidden.assign(text + kShownInEdit, length - kShownInEdit);
  const std::wstring shown(text, kShownInEdit);
  return DefSubclassProc(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shown.c_str()));
}

std::wstring ClipboardText(HWND owner) {
  std::wstring text;
  if (!OpenClipboard(owner)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    // The clipboard keeps ownership of the data, so the text is copied before unlocking.
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void SetClipboard(HWND owner, const std::wstring& text) {
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    std::memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    // Once this succeeds the system owns the memory; only a refused block is freed here.
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
  }
  CloseClipboard();
}

LRESULT CALLBACK Procedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                           DWORD_PTR data) {
  auto& state = *reinterpret_cast<LongText*>(data);
  const bool readOnly = (GetWindowLongW(edit, GWL_STYLE) & ES_READONLY) != 0;
  switch (message) {
    case WM_SETTEXT:
      return SetWhole(edit, state, lParam != 0 ? reinterpret_cast<const wchar_t*>(lParam) : L"");
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(ShownLength(edit) + state.hidden.size());
    case WM_GETTEXT: {
      if (state.hidden.empty() || wParam == 0) break;
      // The shown part straight into the caller's buffer, then what follows it.
      auto* out = reinterpret_cast<wchar_t*>(lParam);
      const auto shown = static_cast<std::size_t>(DefSubclassProc(edit, WM_GETTEXT, wParam, lParam));
      // `wParam` counts the terminator. With room for 601, 512 shown and 1488 hidden, 88 more are
      // copied and the terminator lands at index 600.
      const std::size_t more = std::min<std::size_t>(state.hidden.size(), wParam - 1 - shown);
      std::memcpy(out + shown, state.hidden.data(), more * sizeof(wchar_t));
      out[shown + more] = L'\0';
      return static_cast<LRESULT>(shown + more);
    }
    case WM_PASTE: {
      if (readOnly) return 0;
      const std::wstring pasted = ClipboardText(edit);
      DWORD start = 0, end = 0;
      DefSubclassProc(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      // With 500 shown and 20 of them selected, pasting 30 gives 510 and fits; pasting 40 gives
      // 520 and is split below.
      if (state.hidden.empty() && ShownLength(edit) - (end - start) + pasted.size() <= kShownInEdit) {
        break;  // the control's own paste, which its undo knows
      }
      if (WholeSelected(edit)) {
        start = 0;  // the usual case: a paste over all of it
        SetWhole(edit, state, pasted.c_str());
      } else {
        std::wstring whole = Shown(edit) + state.hidden;
        // The shown part is the front of the whole, so selection offsets hold in both.
        whole.replace(start, end - start, pasted);
        SetWhole(edit, state, whole.c_str());
      }
      // The caret cannot stand in the tail: after 2000 pasted characters it stops at 512.
      const auto caret = static_cast<WPARAM>(std::min<std::size_t>(start + pasted.size(), ShownLength(edit)));
      DefSubclassProc(edit, EM_SETSEL, caret, static_cast<LPARAM>(caret));
      DefSubclassProc(edit, EM_SCROLLCARET, 0, 0);
      return 0;
    }
    case WM_COPY:
    case WM_CUT:
      if (state.hidden.empty() || !WholeSelected(edit)) break;
      SetClipboard(edit, Shown(edit) + state.hidden);
      if (message == WM_CUT && !readOnly) SetWhole(edit, state, L"");
      return 0;
    case WM_CHAR:
    case WM_KEYDOWN:
    case WM_CLEAR:
    case WM_UNDO:
    case WM_IME_CHAR:
    case WM_IME_COMPOSITION: {
      // Typing over the whole selection replaces the whole text.
      if (state.hidden.empty() || !WholeSelected(edit)) break;
      const std::size_t before = ShownLength(edit);
      const LRESULT result = DefSubclassProc(edit, message, wParam, lParam);
      // An arrow key also comes through here; it leaves the length alone, and the tail stays.
      if (ShownLength(edit) != before) state.hidden.clear();
      return result;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(edit, &Procedure, kSubclassId);
      delete &state;
      break;
  }
  return DefSubclassProc(edit, message, wParam, lParam);
}

}  // namespace

// Call it once for a control: a second call would replace the state pointer and lose the first
// tail.
void KeepLongTexts(HWND edit) {
  SetWindowSubclass(edit, &Procedure, kSubclassId, reinterpret_cast<DWORD_PTR>(new LongText));
}

}  // namespace quenlow::platform::backend
