// The platform layer on the raw Win32 API: one window procedure for forms,
// child EDIT and BUTTON controls, a dialog-style message loop, and the ANSI
// calls for everything that carries the system's byte strings.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/utf16_win.h"
#include "platform/backend.h"
#include "platform/win32/long_edit.h"

namespace quenlow::platform::backend {
namespace {

using charset::Narrow;
using charset::Widen;

constexpr wchar_t kApplicationClass[] = L"TApplication";
constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL
// Work queued for the message loop: the LPARAM owns a std::function<void()>.
constexpr UINT kPostedWork = WM_APP + 1;
// The form that takes handed links carries this property; the links arrive as
// WM_COPYDATA tagged with kLinksTag.
constexpr wchar_t kLinksProperty[] = L"Quenlow.HandedLinks";
constexpr ULONG_PTR kLinksTag = 0x516C6E6B;  // "Qlnk"
constexpr UINT kHandOverMs = 5000;

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

COLORREF ToColorRef(TColor color) {
  // System colours carry their index in the low byte; the rest are 0x00BBGGRR
  // already.
  return IsSystemColor(color) ? GetSysColor(SystemColorIndex(color)) : color & 0xFFFFFF;
}

struct Globals {
  HWND application = nullptr;  // hidden; owns the forms and stands on the task bar
  std::wstring title;
  HWND mainForm = nullptr;
  std::vector<HWND> forms;
  int dpi = 96;
  HICON icon = nullptr, smallIcon = nullptr;
};
Globals g;

int Scale(int pixels) { return MulDiv(pixels, g.dpi, 96); }

HFONT CreateFontFor(const TFontDescription& font) {
  LOGFONTW log{};
  log.lfHeight = font.height < 0 ? -Scale(-font.height) : Scale(font.height);
  log.lfWeight = FW_NORMAL;
  log.lfCharSet = font.charset == TFontCharset::Ansi ? ANSI_CHARSET : DEFAULT_CHARSET;
  log.lfQuality = DEFAULT_QUALITY;
  const std::wstring name = Wide(font.name);
  wcsncpy(log.lfFaceName, name.c_str(), LF_FACESIZE - 1);
  return CreateFontIndirectW(&log);
}

BOOL CALLBACK FindLinkReceiver(HWND hwnd, LPARAM found) {
  if (GetPropW(hwnd, kLinksProperty) == nullptr) return TRUE;
  *reinterpret_cast<HWND*>(found) = hwnd;
  return FALSE;
}

class Win32Edit final : public TEdit {
 public:
  Win32Edit(std::string name, HWND box) : TEdit(std::move(name)), box_(box) {}
  std::string Text() const override {
    // The box holds UTF-16; converted here once, to the system's code page, as
    // GetWindowTextA would, but without its extra passes over a long text.
    std::wstring wide(static_cast<std::size_t>(GetWindowTextLengthW(box_)) + 1, L'\0');
    wide.resize(static_cast<std::size_t>(GetWindowTextW(box_, wide.data(), static_cast<int>(wide.size()))));
    return Narrow(wide, CP_ACP);
  }
  void SetText(std::string_view bytes) override {
    SetWindowTextW(box_, Widen(bytes, CP_ACP).c_str());
  }
  void SelectAll() override { SendMessageW(box_, EM_SETSEL, 0, -1); }

 private:
  HWND box_;
};

class Win32Button final : public TButton {
 public:
  explicit Win32Button(std::string name) : TButton(std::move(name)) {}
};

class Win32Form final : public NativeForm {
 public:
  Win32Form(const FormDescription& description, TForm& form) : form_(form) {
    const std::wstring className(description.className.begin(), description.className.end());
    Register(className, description.color);
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT frame{0, 0, Scale(description.clientWidth), Scale(description.clientHeight)};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    hwnd_ = CreateWindowExW(0, className.c_str(), Wide(description.caption).c_str(), style,
                            description.left, description.top, frame.right - frame.left,
                            frame.bottom - frame.top, g.application, nullptr,
                            GetModuleHandleW(nullptr), this);
    if (hwnd_ == nullptr) throw EFormBinding("cannot create the window " + std::string(description.name));
    g.forms.push_back(hwnd_);
    if (g.mainForm == nullptr) g.mainForm = hwnd_;

    // Created in tab order, which is also the order the dialog keys walk.
    std::vector<const ControlDescription*> rows;
    for (const ControlDescription& row : description.controls) rows.push_back(&row);
    std::stable_sort(rows.begin(), rows.end(),
                     [](auto* a, auto* b) { return a->tabOrder < b->tabOrder; });
    for (const ControlDescription* row : rows) AddChild(*row);
  }

  ~Win32Form() override {
    if (g.mainForm == hwnd_) g.mainForm = nullptr;  // its end is not the program's
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    for (Child& child : children_) DeleteObject(child.font);
    std::erase(g.forms, hwnd_);
  }

  TControl* Control(std::string_view name) override {
    for (Child& child : children_) {
      if (child.control->Name() == name) return child.control.get();
    }
    return nullptr;
  }

  HWND Handle() const { return hwnd_; }

  // Only the first window takes links, as on other desktops.
  void ReceiveLinks(std::function<void(std::string)> receive) {
    HWND other = nullptr;
    EnumWindows(&FindLinkReceiver, reinterpret_cast<LPARAM>(&other));
    if (other != nullptr) return;
    receiveLinks_ = std::move(receive);
    SetPropW(hwnd_, kLinksProperty, reinterpret_cast<HANDLE>(1));
  }

  bool IsPushButton(HWND hwnd) const {
    return std::any_of(children_.begin(), children_.end(), [&](const Child& child) {
      return child.hwnd == hwnd && child.kind == ControlKind::Button;
    });
  }

 private:
  struct Child {
    HWND hwnd;
    ControlKind kind;
    std::unique_ptr<TControl> control;
    HFONT font;
    COLORREF color;
  };

  static void Register(const std::wstring& className, TColor color) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(GetModuleHandleW(nullptr), className.c_str(), &existing)) return;
    WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32Form::Procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = g.icon;
    wc.hIconSm = g.smallIcon;
    wc.hbrBackground = IsSystemColor(color) ? reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(SystemColorIndex(color) + 1))
                                             : CreateSolidBrush(ToColorRef(color));
    wc.lpszClassName = className.c_str();
    RegisterClassExW(&wc);
  }

  void AddChild(const ControlDescription& row) {
    const int id = kFirstControlId + static_cast<int>(children_.size());
    const bool edit = row.kind == ControlKind::Edit;
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    style |= edit ? (ES_AUTOHSCROLL | (row.readOnly ? ES_READONLY : 0)) : BS_PUSHBUTTON;
    HWND hwnd = CreateWindowExW(edit ? WS_EX_CLIENTEDGE : 0, edit ? L"EDIT" : L"BUTTON",
                                Wide(row.text).c_str(), style, Scale(row.left), Scale(row.top),
                                Scale(row.width), Scale(row.height), hwnd_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                GetModuleHandleW(nullptr), nullptr);
    HFONT font = CreateFontFor(row.font);
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (edit && row.autoSize) {
      // As the VCL sizes an edit box: the font's cell height and room for a
      // 3D border.
      HDC dc = GetDC(nullptr);
      HGDIOBJ old = SelectObject(dc, font);
      TEXTMETRICW metrics{};
      GetTextMetricsW(dc, &metrics);
      SelectObject(dc, old);
      ReleaseDC(nullptr, dc);
      SetWindowPos(hwnd, nullptr, 0, 0, Scale(row.width),
                   metrics.tmHeight + GetSystemMetrics(SM_CYBORDER) * 8, SWP_NOMOVE | SWP_NOZORDER);
    }
    std::unique_ptr<TControl> control;
    if (edit) {
      // No length limit: a long pasted link must not lose its tail.
      SendMessageW(hwnd, EM_SETLIMITTEXT, 0, 0);
      KeepLongTexts(hwnd);
      control = std::make_unique<Win32Edit>(std::string(row.name), hwnd);
      if (!row.onClick.empty()) SetWindowSubclass(hwnd, &Win32Form::EditProcedure, id, reinterpret_cast<DWORD_PTR>(this));
    } else {
      control = std::make_unique<Win32Button>(std::string(row.name));
    }
    children_.push_back({hwnd, row.kind, std::move(control), font, ToColorRef(row.font.color)});
  }

  Child* Find(HWND hwnd) {
    for (Child& child : children_) {
      if (child.hwnd == hwnd) return &child;
    }
    return nullptr;
  }

  void Clicked(HWND hwnd) {
    if (Child* child = Find(hwnd)) form_.Click(*child->control);
  }

  // A click on an edit box: the left button released over it.
  static LRESULT CALLBACK EditProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR, DWORD_PTR data) {
    const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
    if (message == WM_LBUTTONUP) reinterpret_cast<Win32Form*>(data)->Clicked(hwnd);
    return result;
  }

  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<Win32Form*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self != nullptr ? self->Handle(hwnd, message, wParam, lParam)
                           : DefWindowProcW(hwnd, message, wParam, lParam);
  }

  LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0) Clicked(reinterpret_cast<HWND>(lParam));
        return 0;
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORSTATIC:  // what a read-only edit box sends
        if (Child* child = Find(reinterpret_cast<HWND>(lParam)); child && child->kind == ControlKind::Edit) {
          HDC dc = reinterpret_cast<HDC>(wParam);
          SetTextColor(dc, child->color);
          SetBkColor(dc, GetSysColor(COLOR_WINDOW));
          return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
      case WM_ACTIVATE:
        // Keep the focus inside the window across activations; at first the
        // first control in tab order has it.
        if (LOWORD(wParam) == WA_INACTIVE) {
          if (Find(GetFocus()) != nullptr) focus_ = GetFocus();
        } else {
          RestoreFocus();
        }
        return 0;
      case WM_SETFOCUS:
        RestoreFocus();
        return 0;
      case WM_SYSCOMMAND:
        // The task bar button is the application window's: minimise that one,
        // and the form goes with it.
        if ((wParam & 0xFFF0) == SC_MINIMIZE && hwnd == g.mainForm && g.application) {
          ShowWindow(g.application, SW_MINIMIZE);
          return 0;
        }
        break;
      case WM_COPYDATA:
        return TakeLink(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      case WM_DESTROY:
        RemovePropW(hwnd, kLinksProperty);
        if (hwnd == g.mainForm) PostQuitMessage(0);
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  // A link from a later start: data from another process, taken only when
  // tagged as ours and not too long. The sender waits for the answer, so the
  // link is acted on after it returns.
  LRESULT TakeLink(const COPYDATASTRUCT* data) {
    if (!receiveLinks_ || data == nullptr || data->dwData != kLinksTag) return FALSE;
    if (data->cbData > HandedLinkLimit) {
      // No printf: its formatting code would be most of a small program.
      std::fputs(("quenlow: refused a handed link of " + std::to_string(data->cbData) +
                  " bytes (at most " + std::to_string(HandedLinkLimit) + ")\n").c_str(),
                 stderr);
      return FALSE;
    }
    receiveLinks_(std::string(static_cast<const char*>(data->lpData), data->cbData));
    return TRUE;
  }

  void RestoreFocus() {
    if (focus_ == nullptr && !children_.empty()) focus_ = children_.front().hwnd;
    if (focus_ != nullptr) SetFocus(focus_);
  }

  TForm& form_;
  HWND hwnd_ = nullptr;
  HWND focus_ = nullptr;
  std::vector<Child> children_;
  std::function<void(std::string)> receiveLinks_;
};

LRESULT CALLBACK ApplicationProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kPostedWork: {
      const std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lParam));
      (*work)();
      return 0;
    }
    case WM_ACTIVATE:
      // Activation through the task bar button goes on to the main form.
      if (LOWORD(wParam) != WA_INACTIVE && g.mainForm && IsWindowVisible(g.mainForm) && !IsIconic(hwnd)) {
        SetActiveWindow(g.mainForm);
        return 0;
      }
      break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE && g.mainForm) {
        PostMessageW(g.mainForm, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND ActiveOwner() {
  HWND active = GetActiveWindow();
  return active != nullptr ? active : g.mainForm;
}

// A message box is centred on its owner; ours stand in the middle of the
// screen, so the box is moved there as it first becomes active.
HHOOK centreHook = nullptr;

LRESULT CALLBACK CentreOnScreen(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wParam);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT r{};
    GetWindowRect(box, &r);
    const RECT& area = monitor.rcWork;
    SetWindowPos(box, nullptr, area.left + (area.right - area.left - (r.right - r.left)) / 2,
                 area.top + (area.bottom - area.top - (r.bottom - r.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    UnhookWindowsHookEx(centreHook);
    centreHook = nullptr;
    return 0;
  }
  return CallNextHookEx(centreHook, code, wParam, lParam);
}

}  // namespace

void Initialize() {
  if (g.application != nullptr) return;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);  // for ShellExecute
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);
  HDC screen = GetDC(nullptr);
  g.dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);

  HINSTANCE instance = GetModuleHandleW(nullptr);
  g.icon = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                         GetSystemMetrics(SM_CYICON), 0));
  g.smallIcon = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), 0));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &ApplicationProcedure;
  wc.hInstance = instance;
  wc.hIcon = g.icon;
  wc.hIconSm = g.smallIcon;
  wc.lpszClassName = kApplicationClass;
  RegisterClassExW(&wc);
  // Zero-sized: it is there only for its task bar button, titled with the
  // application's title while the form's title bar shows the form's caption.
  g.application = CreateWindowExW(0, kApplicationClass, g.title.c_str(),
                                  WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                                  GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2,
                                  0, 0, nullptr, nullptr, instance, nullptr);
}

void SetTitle(std::string_view title) {
  g.title = Widen(title, CP_ACP);
  if (g.application != nullptr) SetWindowTextW(g.application, g.title.c_str());
}

std::unique_ptr<NativeForm> CreateForm(const FormDescription& description, TForm& form) {
  return std::make_unique<Win32Form>(description, form);
}

int Run(NativeForm& main) {
  HWND form = static_cast<Win32Form&>(main).Handle();
  if (g.application != nullptr) ShowWindow(g.application, SW_SHOWNORMAL);
  ShowWindow(form, SW_SHOWNORMAL);
  UpdateWindow(form);
  SetForegroundWindow(form);
  MSG msg{};
  // GetMessage fails (-1) on a message it cannot deliver; Wine does so for a
  // text of a megabyte sent by another process. That message is lost, not
  // the window: only a failure that keeps coming ends the loop, as an error.
  int failures = 0;
  for (BOOL got; (got = GetMessageW(&msg, nullptr, 0, 0)) != 0;) {
    if (got < 0) {
      if (++failures == 1000) return 1;
      continue;
    }
    failures = 0;
    HWND top = GetAncestor(msg.hwnd, GA_ROOT);
    if (std::find(g.forms.begin(), g.forms.end(), top) != g.forms.end()) {
      // Enter on a focused button presses it, as Space does; Enter anywhere
      // else finds no default button and does nothing.
      if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
        auto* owner = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(top, GWLP_USERDATA));
        if (owner && owner->IsPushButton(msg.hwnd)) {
          SendMessageW(top, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(msg.hwnd), BN_CLICKED),
                       reinterpret_cast<LPARAM>(msg.hwnd));
        }
        continue;
      }
      if (IsDialogMessageW(top, &msg)) continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

void ShowBox(BoxKind kind, std::string_view text, unsigned codePage, std::string_view title,
             std::string_view detail) {
  std::wstring wideText = Widen(text, codePage);
  if (!detail.empty()) wideText += L"\n" + Widen(detail, CP_ACP);
  const std::wstring wideTitle = Widen(title, CP_ACP);
  centreHook = SetWindowsHookExW(WH_CBT, &CentreOnScreen, nullptr, GetCurrentThreadId());
  MessageBoxW(ActiveOwner(), wideText.c_str(), wideTitle.c_str(),
              MB_OK | (kind == BoxKind::Error         ? MB_ICONERROR
                                 : kind == BoxKind::Information ? MB_ICONINFORMATION
                                                                : 0));
  if (centreHook != nullptr) {
    UnhookWindowsHookEx(centreHook);
    centreHook = nullptr;
  }
}

void Post(std::function<void()> work) {
  auto queued = std::make_unique<std::function<void()>>(std::move(work));
  if (PostMessageW(g.application, kPostedWork, 0, reinterpret_cast<LPARAM>(queued.get()))) {
    (void)queued.release();  // the message owns it now
  }
}

void BringToFront(NativeForm& form) {
  HWND hwnd = static_cast<Win32Form&>(form).Handle();
  if (g.application != nullptr && IsIconic(g.application)) ShowWindow(g.application, SW_RESTORE);
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  SetForegroundWindow(hwnd);
}

bool HandOver(std::string_view link) {
  HWND receiver = nullptr;
  EnumWindows(&FindLinkReceiver, reinterpret_cast<LPARAM>(&receiver));
  if (receiver == nullptr) return false;
  // The running window may come to the front: this start was the user's doing.
  DWORD process = 0;
  GetWindowThreadProcessId(receiver, &process);
  AllowSetForegroundWindow(process);
  COPYDATASTRUCT data{};
  data.dwData = kLinksTag;
  data.cbData = static_cast<DWORD>(link.size());
  data.lpData = const_cast<char*>(link.data());
  DWORD_PTR taken = FALSE;
  return SendMessageTimeoutW(receiver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                             SMTO_ABORTIFHUNG, kHandOverMs, &taken) != 0 &&
         taken == TRUE;
}

void ReceiveLinks(NativeForm& form, std::function<void(std::string)> receive) {
  static_cast<Win32Form&>(form).ReceiveLinks(std::move(receive));
}

void SetClipboardText(std::string_view bytes) {
  if (!OpenClipboard(g.application)) throw EClipboardException("Cannot open clipboard");
  struct Closer {
    ~Closer() { CloseClipboard(); }
  } closer;
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1);
  if (memory == nullptr) throw EClipboardException("Out of memory for the clipboard");
  auto* target = static_cast<char*>(GlobalLock(memory));
  std::memcpy(target, bytes.data(), bytes.size());
  target[bytes.size()] = '\0';
  GlobalUnlock(memory);
  if (SetClipboardData(CF_TEXT, memory) == nullptr) {
    GlobalFree(memory);
    throw EClipboardException("Cannot set clipboard data");
  }
}

void Open(NativeForm& owner, std::string_view target) {
  // The shell opens the address with whatever is registered for it; no command
  // line is built, and the result is not looked at.
  ShellExecuteA(static_cast<Win32Form&>(owner).Handle(), nullptr, std::string(target).c_str(),
                nullptr, nullptr, SW_SHOW);
}

}  // namespace quenlow::platform::backend
