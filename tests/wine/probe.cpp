// A Windows-side helper for the tests that drive quenlow.exe under Wine: it
// reads what the window shows through the Win32 API, answers its message
// boxes, and holds the clipboard open on request.
//   probe layout            the main window, its owner and its controls
//   probe box               the message box titled "Quenlow"; then presses OK
//   probe clipboard         the CF_TEXT bytes on the clipboard, in hex
//   probe clipboard-size    how many CF_TEXT bytes the clipboard holds, and how
//                           long they took to arrive
//   probe hold-clipboard S  keeps the clipboard open for S seconds
//   probe open TARGET       asks the shell to open TARGET, as a browser hands on a link
//   probe hand BYTES        hands the window that takes links a text of BYTES bytes,
//                           as a later start of quenlow.exe does
//   probe set-input FILE    sets the input box's text to FILE's bytes (WM_SETTEXT),
//                           as a paste would, without the clipboard; gives up
//                           after 10 s without an answer
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// WM_GETTEXT, not GetWindowText: across processes only the message reaches an
// edit box's text.
std::wstring TextOf(HWND hwnd) {
  wchar_t buffer[4096] = {};
  SendMessageW(hwnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t buffer[256] = {};
  GetClassNameW(hwnd, buffer, 256);
  return buffer;
}

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A visible top-level window of `className` (any, if empty) titled `title`,
// waited for up to ten seconds.
HWND WaitFor(const wchar_t* className, const wchar_t* title) {
  for (int i = 0; i < 100; ++i) {
    HWND hwnd = FindWindowW(className, title);
    if (hwnd != nullptr && IsWindowVisible(hwnd)) return hwnd;
    Sleep(100);
  }
  return nullptr;
}

int Layout() {
  HWND form = WaitFor(nullptr, L"Tavrin");
  if (form == nullptr) {
    Print("no window titled Tavrin");
    return 1;
  }
  RECT client{};
  GetClientRect(form, &client);
  HWND owner = GetWindow(form, GW_OWNER);
  Print("form class=" + Utf8(ClassOf(form)) + " client=" + std::to_string(client.right) + "x" +
        std::to_string(client.bottom) + " owner=" + Utf8(TextOf(owner)) + " owner-class=" +
        Utf8(ClassOf(owner)) + " owner-owner=" + (GetWindow(owner, GW_OWNER) ? "yes" : "none"));
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &thread);
  // Children in z-order, which is the order the Tab key walks.
  for (HWND child = GetWindow(form, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    const bool edit = ClassOf(child) == L"Edit";
    Print("control class=" + Utf8(ClassOf(child)) + " text=[" + Utf8(TextOf(child)) + "] at=" +
          std::to_string(r.left) + "," + std::to_string(r.top) + " size=" +
          std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) +
          " tabstop=" + ((style & WS_TABSTOP) ? "1" : "0") +
          " readonly=" + ((edit && (style & ES_READONLY)) ? "1" : "0") +
          " default=" + ((!edit && (style & 0x0F) == BS_DEFPUSHBUTTON) ? "1" : "0") +
          " focus=" + (thread.hwndFocus == child ? "1" : "0"));
  }
  return 0;
}

int Box() {
  HWND box = WaitFor(L"#32770", L"Quenlow");
  if (box == nullptr) {
    Print("no box");
    return 1;
  }
  int buttons = 0, icons = 0;
  std::wstring text;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    const std::wstring cls = ClassOf(child);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    if (cls == L"Button") ++buttons;
    if (cls == L"Static" && (style & SS_TYPEMASK) == SS_ICON &&
        SendMessageW(child, STM_GETICON, 0, 0) != 0) {
      ++icons;
    }
    if (cls == L"Static" && (style & SS_TYPEMASK) != SS_ICON && !TextOf(child).empty()) {
      text = TextOf(child);
    }
  }
  Print("box text=[" + Utf8(text) + "] icons=" + std::to_string(icons) +
        " buttons=" + std::to_string(buttons));
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  return 0;
}

int Clipboard() {
  if (!OpenClipboard(nullptr)) {
    Print("cannot open the clipboard");
    return 1;
  }
  std::string hex;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    const auto* bytes = static_cast<const unsigned char*>(GlobalLock(data));
    for (std::size_t i = 0; bytes[i] != 0; ++i) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
      hex += pair;
    }
    GlobalUnlock(data);
  }
  CloseClipboard();
  Print("clipboard " + hex);
  return 0;
}

int ClipboardSize() {
  const DWORD start = GetTickCount();
  if (!OpenClipboard(nullptr)) {
    Print("cannot open the clipboard");
    return 1;
  }
  std::size_t size = 0;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    size = std::strlen(static_cast<const char*>(GlobalLock(data)));
    GlobalUnlock(data);
  }
  CloseClipboard();
  Print("clipboard " + std::to_string(size) + " bytes in " + std::to_string(GetTickCount() - start) + " ms");
  return 0;
}

int HoldClipboard(int seconds) {
  if (!OpenClipboard(nullptr)) {
    Print("cannot open the clipboard");
    return 1;
  }
  Print("holding");
  Sleep(static_cast<DWORD>(seconds) * 1000);
  CloseClipboard();
  return 0;
}

int Open(const char* target) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteA(nullptr, nullptr, target, nullptr, nullptr, SW_SHOWNORMAL));
  Print(result > 32 ? "opened" : "not opened: " + std::to_string(result));
  return result > 32 ? 0 : 1;
}

BOOL CALLBACK FindLinkReceiver(HWND hwnd, LPARAM found) {
  if (GetPropW(hwnd, L"Quenlow.HandedLinks") == nullptr) return TRUE;
  *reinterpret_cast<HWND*>(found) = hwnd;
  return FALSE;
}

// As quenlow.exe hands a link to the window that runs.
int Hand(std::size_t bytes) {
  HWND receiver = nullptr;
  EnumWindows(&FindLinkReceiver, reinterpret_cast<LPARAM>(&receiver));
  if (receiver == nullptr) {
    Print("no window takes links");
    return 1;
  }
  std::string text(bytes, 'x');
  COPYDATASTRUCT data{0x516C6E6B, static_cast<DWORD>(text.size()), text.data()};
  DWORD_PTR taken = FALSE;
  SendMessageTimeoutW(receiver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                      10000, &taken);
  Print(taken == TRUE ? "taken" : "refused");
  return 0;
}

int SetInput(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    Print("cannot read the file");
    return 1;
  }
  std::string text;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  std::fclose(file);
  HWND form = WaitFor(nullptr, L"Tavrin");
  // The input box is the second control in tab order.
  HWND input = form ? GetWindow(GetWindow(form, GW_CHILD), GW_HWNDNEXT) : nullptr;
  if (input == nullptr) {
    Print("no input box");
    return 1;
  }
  const DWORD start = GetTickCount();
  // Bounded: Wine loses a text of a megabyte sent to another process, and
  // the sender would wait for an answer for ever.
  DWORD_PTR answer = 0;
  const bool answered = SendMessageTimeoutA(input, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                                            SMTO_NORMAL, 10000, &answer) != 0;
  const std::string took = std::to_string(GetTickCount() - start) + " ms";
  Print(answered ? "set " + std::to_string(text.size()) + " bytes in " + took : "no answer in " + took);
  return answered ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "layout") return Layout();
  if (command == "box") return Box();
  if (command == "clipboard") return Clipboard();
  if (command == "clipboard-size") return ClipboardSize();
  if (command == "hold-clipboard" && argc > 2) return HoldClipboard(std::atoi(argv[2]));
  if (command == "open" && argc > 2) return Open(argv[2]);
  if (command == "hand" && argc > 2) return Hand(std::strtoul(argv[2], nullptr, 10));
  if (command == "set-input" && argc > 2) return SetInput(argv[2]);
  Print("usage: probe layout | box | clipboard | clipboard-size | hold-clipboard SECONDS | open TARGET | hand BYTES | set-input FILE");
  return 2;
}
