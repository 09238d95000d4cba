// The hand-over window on Win32: the handler of thunder:, qqdl: and
// thunderx: links. The same rows and actions as on Qt: what each link
// holds, and only on the user's click, sending to aria2, copying, saving
// aria2's input file or opening a single web address. One window per
// session: a later start hands its links over (WM_COPYDATA).
#include <algorithm>
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "conversion/charset.h"
#include "downloader/desktop_query.h"
#include "downloader/handed_links.h"
#include "downloader/own_aria2.h"
#include "downloader/remembered.h"
#include "downloader/settings.h"
#include "conversion/utf16_win.h"
#include "handover/captions.h"
#include "handover/row_texts.h"
#include "handover/register_win32.h"
#include "messages/messages.h"

namespace quenlow::handover {
namespace {

using charset::Narrow;
using charset::Widen;

using downloader::HandedRow;
using messages::Text;

constexpr wchar_t kClass[] = L"Quenlow.Handover";
constexpr wchar_t kMutex[] = L"Local\\Quenlow.Handover";
constexpr ULONG_PTR kHandedLink = 0x51484C4B;  // "QHLK": WM_COPYDATA from a later start
constexpr UINT kSent = WM_APP + 1;              // a send's answer, from its thread
constexpr UINT kTested = WM_APP + 2;            // a test's answer
constexpr UINT kFollowed = WM_APP + 3;          // aria2's states of the rows it took
constexpr UINT kRecalled = WM_APP + 4;          // where an earlier window's downloads are
constexpr UINT_PTR kFollowTimer = 1;            // about once a second while any is under way
constexpr ULONGLONG kHandOverMs = 5000;          // a later start's links to the running window

enum Control : int {
  kRows = 100, kStatus, kSend, kCopy, kSave, kOpen, kGroup, kRpcLabel, kRpc, kSecretLabel, kSecret,
  kFolderLabel, kFolder, kTest, kKeep, kSettingsResult, kFold,
};



// The row of buttons under the rows: where each stands (at 96 dpi).
struct ActionButton {
  int id;
  const char* caption;
  int x, width;
};
constexpr ActionButton kActionButtons[] = {
    {kSend, SendButton, 10, 130}, {kCopy, CopyButton, 148, 120}, {kSave, SaveButton, 276, 190},
    {kOpen, OpenButton, 474, 130}, {kFold, SettingsButton, 760, 130},
};

std::wstring Say(const char* english) { return Widen(messages::Localized(english)); }
std::wstring Say(const Text& text) { return Widen(text.localized); }

std::wstring TextOf(HWND control) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

// What a send or a test hands back to the window from its thread.
struct Job {
  HWND window;
  downloader::Aria2Settings given;
  std::vector<std::size_t> sent;
  std::vector<downloader::Aria2Download> downloads;
  downloader::SendAnswer answer;
  downloader::VersionAnswer version;
  std::string own;  // what is said of Quenlow's own aria2, where it was tried
  bool ownUsed = false;
  std::vector<std::string> gids;
  downloader::StatusAnswer status;
  downloader::SentTo to;  // where an earlier window's downloads went
  bool askManagers = false, managers = false;  // of an aria2 at a download manager's address
  const char* method = nullptr;                // a pause's or a resume's
};

DWORD WINAPI SendJob(void* parameter) {
  auto* job = static_cast<Job*>(parameter);
  downloader::WindowSend sent = downloader::SendFromWindow(job->given, job->downloads, job->askManagers);
  job->given = sent.to;
  job->answer = std::move(sent.answer);
  job->own = std::move(sent.own);
  job->ownUsed = sent.ownUsed;
  job->managers = sent.managers;
  if (!PostMessageW(job->window, kSent, 0, reinterpret_cast<LPARAM>(job))) delete job;
  return 0;
}

DWORD WINAPI FollowJob(void* parameter) {
  auto* job = static_cast<Job*>(parameter);
  job->status = downloader::Aria2Client(job->given).Follow(job->gids);
  if (!PostMessageW(job->window, kFollowed, 0, reinterpret_cast<LPARAM>(job))) delete job;
  return 0;
}

// A pause or a resume: nothing comes back (the next look at aria2 shows it).
DWORD WINAPI ActJob(void* parameter) {
  const std::unique_ptr<Job> job(static_cast<Job*>(parameter));
  downloader::Aria2Client(job->given).Call(job->method, job->gids);
  return 0;
}

DWORD WINAPI RecallJob(void* parameter) {
  auto* job = static_cast<Job*>(parameter);
  job->given = downloader::FollowAgain(job->to, job->given, job->own);
  if (!PostMessageW(job->window, kRecalled, 0, reinterpret_cast<LPARAM>(job))) delete job;
  return 0;
}

DWORD WINAPI TestJob(void* parameter) {
  auto* job = static_cast<Job*>(parameter);
  job->version = downloader::Aria2Client(job->given).Test();
  job->managers = job->askManagers && job->version.state == downloader::RpcState::Unreachable &&
                  job->given.rpc == downloader::DefaultRpc && downloader::ManagersAria2Answers();
  if (!PostMessageW(job->window, kTested, 0, reinterpret_cast<LPARAM>(job))) delete job;
  return 0;
}

class Window {
 public:
  HWND Create(HINSTANCE instance) {
    instance_ = instance;
    HDC screen = GetDC(nullptr);
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    RECT frame{0, 0, Px(900), Px(560)};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT);
    // Not WS_CLIPCHILDREN: the group box is drawn over by the controls inside it.
    return CreateWindowExW(WS_EX_CONTROLPARENT, kClass, Say(Title).c_str(), WS_OVERLAPPEDWINDOW,
                           CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                           nullptr, instance, this);
  }

  // Adds the rows of `link`. A later start's link flashes the window rather
  // than taking the keyboard: a page can launch links while the user types
  // elsewhere. A start without a link is the user's own, and comes to the front.
  void Add(const std::string& link, bool later) {
    if (!link.empty()) {
      const std::size_t first = links_.Add(link);
      AskEd2k();
      for (std::size_t i = first; i < links_.rows().size(); ++i) Describe(i);
      ListView_SetItemCountEx(Item(kRows), static_cast<int>(links_.rows().size()), LVSICF_NOSCROLL);
      Update();
    }
    if (!later) return;
    if (link.empty()) {
      if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
      SetForegroundWindow(hwnd_);
      return;
    }
    FLASHWINFO flash{sizeof(flash), hwnd_, FLASHW_ALL | FLASHW_TIMERNOFG, 3, 0};
    FlashWindowEx(&flash);
  }

  // Whether `message` is an Enter that would send rows that have just
  // arrived, which the user may not have seen; it is said instead.
  bool HoldsEnter(const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN) return false;
    if (message.hwnd != hwnd_ && !IsChild(hwnd_, message.hwnd)) return false;
    if (!handover::HoldsEnter(links_)) return false;
    Tell(Say(JustArrived));
    return true;
  }

  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
      self->hwnd_ = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self != nullptr ? self->Handle(message, w, l) : DefWindowProcW(hwnd, message, w, l);
  }

 private:
  int Px(int at96) const { return MulDiv(at96, dpi_, 96); }
  // Whether Windows has an ed2k program, asked once the first ed2k address
  // arrives (its rows say so, and their menus hand it over).
  void AskEd2k() {
    if (!links_.ed2kProgram() && links_.AnyEd2k()) links_.SetEd2kProgram(downloader::Ed2kProgramFound());
  }
  HWND Item(int id) const { return GetDlgItem(hwnd_, id); }

  HWND Make(const wchar_t* cls, const std::wstring& text, DWORD style, int id, int x, int y, int w, int h,
            DWORD ex = 0) {
    HWND control = CreateWindowExW(ex, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, Px(x), Px(y), Px(w), Px(h),
                                   hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
  }

  void Build() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    font_ = CreateFontIndirectW(&metrics.lfMessageFont);

    HWND rows = Make(WC_LISTVIEWW, L"", WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, kRows, 10, 10,
                     880, 290, WS_EX_CLIENTEDGE);
    ListView_SetExtendedListViewStyle(rows, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP);
    const std::pair<const char*, int> columns[] = {
        {ColumnAddress, 380}, {ColumnChain, 120}, {ColumnSavedAs, 170}, {ColumnNotes, 186}};
    for (int i = 0; i < 4; ++i) {
      std::wstring caption = Say(columns[i].first);
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      column.pszText = caption.data();
      column.cx = Px(columns[i].second);
      ListView_InsertColumn(rows, i, &column);
    }
    Make(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kStatus, 10, 305, 880, 40);
    // The buttons in a row, in the keyboard's order; Fold places them.
    for (const ActionButton& button : kActionButtons) {
      Make(L"BUTTON", Say(button.caption), WS_TABSTOP | (button.id == kSend ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
           button.id, button.x, 350, button.width, 28);
    }
    Make(L"BUTTON", Say(SettingsGroup), BS_GROUPBOX, kGroup, 10, 390, 880, 160);
    Make(L"STATIC", Say(RpcLabel), SS_LEFT, kRpcLabel, 24, 416, 120, 22);
    Make(L"EDIT", Widen(settings_.rpc), WS_TABSTOP | ES_AUTOHSCROLL, kRpc, 150, 412, 726, 24, WS_EX_CLIENTEDGE);
    Make(L"STATIC", Say(SecretLabel), SS_LEFT, kSecretLabel, 24, 446, 120, 22);
    Make(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, kSecret, 150, 442, 726, 24, WS_EX_CLIENTEDGE);
    Make(L"STATIC", Say(FolderLabel), SS_LEFT, kFolderLabel, 24, 476, 120, 22);
    Make(L"EDIT", Widen(settings_.dir), WS_TABSTOP | ES_AUTOHSCROLL, kFolder, 150, 472, 726, 24, WS_EX_CLIENTEDGE);
    Make(L"BUTTON", Say(TestButton), WS_TABSTOP | BS_PUSHBUTTON, kTest, 24, 508, 120, 28);
    Make(L"BUTTON", Say(SaveSettingsButton), WS_TABSTOP | BS_PUSHBUTTON, kKeep, 152, 508, 120, 28);
    Make(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kSettingsResult, 284, 504, 592, 40);
    SecretHint();
    const std::wstring folderHint = Say(FolderAria2s);
    SendMessageW(Item(kFolder), EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(folderHint.c_str()));
    Fold(false);
    Update();
  }

  // aria2's settings fold away, so that the rows have their room; they open
  // by themselves where nothing answers.
  void Fold(bool open) {
    settingsOpen_ = open;
    for (int id = kGroup; id <= kSettingsResult; ++id) ShowWindow(Item(id), open ? SW_SHOW : SW_HIDE);
    const int below = open ? 0 : 160;  // the settings' height, given to the rows
    const auto place = [this](int id, int x, int y, int w, int h) {
      SetWindowPos(Item(id), nullptr, Px(x), Px(y), Px(w), Px(h), SWP_NOZORDER | SWP_NOACTIVATE);
    };
    place(kRows, 10, 10, 880, 290 + below);
    place(kStatus, 10, 305 + below, 880, 40);
    for (const ActionButton& button : kActionButtons) place(button.id, button.x, 350 + below, button.width, 28);
    // The window does not clip its children (the group box): all drawn again.
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }

  void SecretHint() {
    const std::wstring hint = settings_.secret.empty() ? std::wstring() : Say(SecretKept);
    SendMessageW(Item(kSecret), EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(hint.c_str()));
  }

  // A row's four texts, made once.
  void Describe(std::size_t i) {
    const HandedRow& row = links_.rows()[i];
    const RowTexts texts = TextsOf(links_, i);
    if (texts_.size() <= i) texts_.resize(i + 1);
    // A list's tasks are indented under it: the list view has no groups of rows.
    texts_[i] = {Widen((row.ofList ? "    " : "") + texts.address), Widen(texts.chain), Widen(texts.savedAs),
                 Widen(texts.notes)};
  }

  void Update() {
    const HWND focus = GetFocus();  // before disabling it takes it away
    const bool sendable = links_.AnySendable();
    EnableWindow(Item(kSend), !sending_ && sendable);
    EnableWindow(Item(kCopy), links_.AnyAddress());
    EnableWindow(Item(kSave), links_.AnyAddress());  // saving, as copying, works before and after a send
    EnableWindow(Item(kOpen), links_.SingleWebAddress() != nullptr);
    // A button greyed out under the keyboard (发送到 aria2 once sent) would
    // leave no control with it, and Esc and Tab would do nothing.
    if (focus != nullptr && IsChild(hwnd_, focus) && !IsWindowEnabled(focus)) SetFocus(Item(kRows));
  }

  // The status: how the downloads stand (once any is followed), and under
  // it the last thing said (where the files go, what a send came to), which
  // the sums no longer overwrite.
  void Tell(const std::wstring& text) {
    told_ = text;
    ShowStatus();
  }
  void ShowStatus() {
    const std::wstring shown = sums_.empty() ? told_ : told_.empty() ? sums_ : sums_ + L"\r\n" + told_;
    SetWindowTextW(Item(kStatus), shown.c_str());
  }

  downloader::Aria2Settings Given() const {
    return SettingsGiven(Narrow(TextOf(Item(kRpc))), Narrow(TextOf(Item(kSecret))), Narrow(TextOf(Item(kFolder))),
                         settings_);
  }

  void Start(LPTHREAD_START_ROUTINE routine, Job* job, HANDLE& thread) {
    if (thread != nullptr) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    thread = CreateThread(nullptr, 0, routine, job, 0, nullptr);
    if (thread == nullptr) {
      routine(job);  // no thread to be had: the answer comes all the same
    }
  }

  // 发送到 aria2: every row aria2 may be sent; 重试: `only` those.
  void Send(std::vector<std::size_t> only = {}) {
    if (sending_) return;
    auto job = std::make_unique<Job>();
    job->window = hwnd_;
    job->sent = only.empty() ? links_.Sendable() : std::move(only);
    if (job->sent.empty()) return Tell(Say(NothingToSend));
    job->downloads = links_.ToSend(job->sent);
    job->given = Given();
    job->askManagers = !managersDeclined_;
    sending_ = true;
    Update();
    Tell(Say(Sending));
    Start(SendJob, job.release(), sender_);
  }

  // Nothing at the default address, but an aria2 at a download manager's:
  // used only once the user accepts it (its address in the field, then the
  // send or the test again); declined, a send goes to Quenlow's own.
  void AskManagers(const std::string& rpc, bool sending) {
    sending_ = testing_ = false;
    Update();
    const std::wstring question =
        Say(Text::Format(ManagersAria2, {Text::Verbatim(rpc), Text::Verbatim(downloader::ManagersRpc)}));
    if (MessageBoxW(hwnd_, question.c_str(), Say(Title).c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1) == IDYES) {
      // The secret kept for the other address is not the manager's to have.
      SetWindowTextW(Item(kRpc), Widen(downloader::ManagersRpc).c_str());
      SetWindowTextW(Item(kSecret), L"");
    } else {
      managersDeclined_ = true;
      if (!sending) {
        SetWindowTextW(Item(kSettingsResult), Say(downloader::Trouble(downloader::RpcState::Unreachable, rpc, 0)).c_str());
        return;
      }
    }
    sending ? Send() : Test();
  }

  void Sent(std::unique_ptr<Job> job) {
    if (job->managers) return AskManagers(job->given.rpc, true);
    sending_ = false;
    links_.Answer(job->sent, job->answer, job->given);
    for (const std::size_t i : job->sent) Describe(i);
    DescribeLists();
    InvalidateRect(Item(kRows), nullptr, FALSE);
    const std::string summary = SendSummary(job->answer, job->given);
    Tell(Widen(job->own.empty() ? summary : job->own + "\r\n" + summary));
    Update();
    ownAria2_ = ownAria2_ || job->ownUsed;
    if (job->answer.state != downloader::RpcState::Answered && !settingsOpen_) Fold(true);  // the settings to mend
    if (job->answer.state == downloader::RpcState::Answered) {
      following_ = job->given;
      sentTo_ = {job->given.rpc, job->ownUsed};
      remembered_.Keep(links_, sentTo_, true);
      SetTimer(hwnd_, kFollowTimer, 1000, nullptr);
      Follow();
    }
  }

  // What an earlier window sent and was not done with: its rows again, and
  // aria2 asked of them on (Quenlow's own found, or started again, where it
  // went there). The downloads go on from where they stopped.
  void Recall() {
    std::string error;
    const std::optional<downloader::SentTo> to = remembered_.Recall(links_, error);
    if (!to) return;
    AskEd2k();
    for (std::size_t i = 0; i < links_.rows().size(); ++i) Describe(i);
    ListView_SetItemCountEx(Item(kRows), static_cast<int>(links_.rows().size()), LVSICF_NOSCROLL);
    sentTo_ = *to;
    ownAria2_ = to->own;
    sending_ = true;  // until it is known where they are
    Update();
    auto job = std::make_unique<Job>();
    job->window = hwnd_;
    job->to = *to;
    job->given = settings_;
    Start(RecallJob, job.release(), sender_);
  }

  void Recalled(std::unique_ptr<Job> job) {
    sending_ = false;
    following_ = job->given;
    if (!job->own.empty()) Tell(Widen(job->own));
    Update();
    SetTimer(hwnd_, kFollowTimer, 1000, nullptr);
    Follow();
  }

  // Closing: Quenlow's own aria2 stops with the window, saving its session,
  // unless the user keeps it downloading; the user's own is never touched.
  void Close() {
    if (ownAria2_) {
      int choice = IDNO;
      if (AsksBeforeClosing(links_, ownAria2_) || downloader::OwnAria2Busy(following_)) {
        choice = MessageBoxW(hwnd_, Say(StillDownloadingWin32).c_str(), Say(Title).c_str(),
                             MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON1);
      }
      if (choice == IDCANCEL) return;
      if (choice == IDNO) {
        downloader::StopOwnAria2(following_);
      }
    }
    DestroyWindow(hwnd_);
  }

  // Asks aria2, off the window's thread, how the rows it took stand.
  void Follow() {
    if (polling_) return;
    auto job = std::make_unique<Job>();
    job->window = hwnd_;
    job->given = following_;
    job->sent = links_.Following();
    if (job->sent.empty()) {
      KillTimer(hwnd_, kFollowTimer);
      return;
    }
    for (const std::size_t i : job->sent) job->gids.push_back(links_.rows()[i].gid);
    polling_ = true;
    Start(FollowJob, job.release(), follower_);
  }

  void Followed(std::unique_ptr<Job> job) {
    polling_ = false;
    // Only the rows that changed are described again: of thousands paused, none.
    const std::vector<std::size_t> changed = links_.Followed(job->sent, job->status);
    if (!changed.empty()) {
      for (const std::size_t i : changed) Describe(i);
      DescribeLists();
      InvalidateRect(Item(kRows), nullptr, FALSE);
      Update();  // one that failed may be sent again
      remembered_.Keep(links_, sentTo_, false);
    }
    sums_ = Widen(SumText(links_));
    ShowStatus();
    if (links_.Following().empty()) KillTimer(hwnd_, kFollowTimer);
  }

  // A row's double-click opens the folder of a download that is done; its
  // menu offers that, or 暂停 and 继续 while it is not. The folder is handed
  // to the desktop's file manager, with no shell in between.
  void OnRow(int item, bool menu) {
    if (item < 0) return;
    const auto i = static_cast<std::size_t>(item);
    const std::string folder = FolderToOpen(links_, i);
    const RowAction action = ActionOn(links_, i);
    int chosen = folder.empty() ? 0 : 1;
    if (menu) {
      HMENU popup = CreatePopupMenu();
      if (!folder.empty()) AppendMenuW(popup, MF_STRING, 1, Say(OpenFolder).c_str());
      if (!Ed2kToHand(links_, i).empty()) AppendMenuW(popup, MF_STRING, 5, Say(HandToEd2k).c_str());
      if (!RetryRows(links_, i).empty()) AppendMenuW(popup, MF_STRING, 6, Say(RetryDownload).c_str());
      if (action != RowAction::None) {
        AppendMenuW(popup, MF_STRING, 2, Say(action == RowAction::Pause ? PauseDownload : ResumeDownload).c_str());
      }
      if (!GidsFor(links_, RowAction::Pause).empty()) AppendMenuW(popup, MF_STRING, 3, Say(PauseAll).c_str());
      if (!GidsFor(links_, RowAction::Resume).empty()) AppendMenuW(popup, MF_STRING, 4, Say(ResumeAll).c_str());
      POINT at{};
      GetCursorPos(&at);
      chosen = GetMenuItemCount(popup) > 0
                   ? TrackPopupMenu(popup, TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, hwnd_, nullptr)
                   : 0;
      DestroyMenu(popup);
    }
    if (chosen == 1) {
      // aria2 names Windows folders with '/', which the shell does not take.
      std::wstring wide = Widen(folder);
      std::replace(wide.begin(), wide.end(), L'/', L'\\');
      ShellExecuteW(hwnd_, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    if (chosen == 6) Send(RetryRows(links_, i));
    if (chosen == 5) {
      // Handed to the scheme's program as the window's open hands an address.
      Tell(Widen(HandRowToEd2k(links_, i)));
      ListView_RedrawItems(Item(kRows), item, item);
    }
    if (chosen >= 2 && chosen <= 4) {
      // A row's, or all; one call off the window's thread (aria2 may take
      // its whole timeout to answer).
      const RowAction acted = chosen == 2 ? action : chosen == 3 ? RowAction::Pause : RowAction::Resume;
      auto* job = new Job;
      job->window = hwnd_;
      job->given = following_;
      job->gids = chosen == 2 ? std::vector<std::string>{links_.rows()[i].gid} : GidsFor(links_, acted);
      job->method = MethodOf(acted);
      // Those ended are let go; those running are waited for at the end.
      std::erase_if(actors_, [](HANDLE actor) {
        const bool ended = WaitForSingleObject(actor, 0) == WAIT_OBJECT_0;
        if (ended) CloseHandle(actor);
        return ended;
      });
      if (const HANDLE thread = CreateThread(nullptr, 0, ActJob, job, 0, nullptr); thread != nullptr) {
        actors_.push_back(thread);
      } else {
        ActJob(job);
      }
      SetTimer(hwnd_, kFollowTimer, 1000, nullptr);
    }
  }

  // A list's row sums its tasks: described again when they change.
  void DescribeLists() {
    for (std::size_t i = 0; i < links_.rows().size(); ++i) {
      if (links_.rows()[i].kind == HandedRow::Kind::List) Describe(i);
    }
  }

  void Test() {
    if (testing_) return;
    auto* job = new Job;
    job->window = hwnd_;
    job->given = Given();
    job->askManagers = !managersDeclined_;
    testing_ = true;
    EnableWindow(Item(kTest), FALSE);
    SetWindowTextW(Item(kSettingsResult), Say(Testing).c_str());
    Start(TestJob, job, tester_);
  }

  void Tested(std::unique_ptr<Job> job) {
    testing_ = false;
    EnableWindow(Item(kTest), TRUE);
    if (job->managers) return AskManagers(job->given.rpc, false);
    const std::wstring text = job->version.state == downloader::RpcState::Answered
                                  ? Say(downloader::Connected(job->version.version))
                                  : Say(downloader::Trouble(job->version.state, job->given.rpc, job->version.status));
    SetWindowTextW(Item(kSettingsResult), text.c_str());
  }

  void Keep() {
    const downloader::Aria2Settings given = Given();
    const std::string error = downloader::SaveSettings(downloader::SettingsFile(), given);
    if (!error.empty()) {
      SetWindowTextW(Item(kSettingsResult), Say(Text::Format(CannotSaveSettings, {Text::Verbatim(error)})).c_str());
      return;
    }
    settings_ = given;
    SetWindowTextW(Item(kSecret), L"");
    SecretHint();
    SetWindowTextW(Item(kSettingsResult), Say(SettingsSaved).c_str());
  }

  void Copy() {
    std::wstring text;
    int count = 0;
    for (const HandedRow& row : links_.rows()) {
      if (!row.hasAddress()) continue;
      text += Widen(charset::AsUtf8(row.address)) + L"\r\n";
      ++count;
    }
    if (!OpenClipboard(hwnd_)) return;
    EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
      std::memcpy(GlobalLock(memory), text.c_str(), bytes);
      GlobalUnlock(memory);
      if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    }
    CloseClipboard();
    Tell(Say(Text::Format(Copied, {Text::Verbatim(std::to_string(count))})));
  }

  void Save() {
    wchar_t name[MAX_PATH * 4] = L"aria2-input.txt";
    static const wchar_t kFilter[] = L"*.txt\0*.txt\0*.*\0*.*\0";
    const std::wstring title = Say(SaveButton);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = hwnd_;
    dialog.lpstrFilter = kFilter;
    dialog.lpstrFile = name;
    dialog.nMaxFile = sizeof(name) / sizeof(name[0]);
    dialog.lpstrTitle = title.c_str();
    dialog.lpstrDefExt = L"txt";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dialog)) return;
    const std::string bytes = links_.Aria2File();
    const HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const bool ok = file != INVALID_HANDLE_VALUE &&
                    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    const std::string where = Narrow(name);
    Tell(ok ? Say(Text::Format(Saved, {Text::Verbatim(where)}))
            : Say(Text::Format(CannotSave, {Text::Verbatim(where), Text::Verbatim(std::to_string(GetLastError()))})));
  }

  void Open() {
    // Handed to the shell as one target: no command line is made of it.
    const std::string target = AddressToOpen(links_);
    if (!target.empty()) ShellExecuteW(hwnd_, L"open", Widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }

  void DisplayInfo(NMLVDISPINFOW& info) {
    const auto i = static_cast<std::size_t>(info.item.iItem);
    if ((info.item.mask & LVIF_TEXT) == 0 || i >= texts_.size() || info.item.iSubItem < 0 ||
        info.item.iSubItem > 3) {
      return;
    }
    const std::wstring& text = texts_[i][static_cast<std::size_t>(info.item.iSubItem)];
    lstrcpynW(info.item.pszText, text.c_str(), info.item.cchTextMax);
  }

  LRESULT Handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
      case WM_CREATE: {
        std::string said;
        settings_ = KeptSettings(said);
        Build();
        if (!said.empty()) {
          SetWindowTextW(Item(kSettingsResult), Widen(said).c_str());
          Fold(true);
        }
        Recall();
        return 0;
      }
      case DM_GETDEFID: return MAKELRESULT(kSend, DC_HASDEFID);
      case WM_COMMAND:
        if (HIWORD(w) == BN_CLICKED) {
          switch (LOWORD(w)) {
            case kSend: Send(); break;
            case kCopy: Copy(); break;
            case kSave: Save(); break;
            case kOpen: Open(); break;
            case kTest: Test(); break;
            case kKeep: Keep(); break;
            case kFold: Fold(!settingsOpen_); break;
            case IDOK: Send(); break;
            case IDCANCEL: Close(); break;
          }
        }
        return 0;
      case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(l);
        if (header->idFrom == kRows && header->code == LVN_GETDISPINFOW) {
          DisplayInfo(*reinterpret_cast<NMLVDISPINFOW*>(l));
        } else if (header->idFrom == kRows && (header->code == NM_DBLCLK || header->code == NM_RCLICK)) {
          OnRow(reinterpret_cast<NMITEMACTIVATE*>(l)->iItem, header->code == NM_RCLICK);
        }
        return 0;
      }
      case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
        if (data->dwData != kHandedLink || data->cbData > (std::size_t{1} << 20)) return FALSE;
        Add(std::string(static_cast<const char*>(data->lpData), data->cbData), true);
        return TRUE;
      }
      case kSent: Sent(std::unique_ptr<Job>(reinterpret_cast<Job*>(l))); return 0;
      case kTested: Tested(std::unique_ptr<Job>(reinterpret_cast<Job*>(l))); return 0;
      case kFollowed: Followed(std::unique_ptr<Job>(reinterpret_cast<Job*>(l))); return 0;
      case kRecalled: Recalled(std::unique_ptr<Job>(reinterpret_cast<Job*>(l))); return 0;
      case WM_CLOSE: Close(); return 0;
      case WM_TIMER:
        if (w == kFollowTimer) Follow();
        return 0;
      case WM_DESTROY: {
        // A send or test under way ends within aria2's timeout, which bounds
        // each request as a whole: both are waited for together.
        KillTimer(hwnd_, kFollowTimer);
        std::vector<HANDLE> threads = actors_;
        for (HANDLE thread : {sender_, tester_, follower_}) {
          if (thread != nullptr) threads.push_back(thread);
        }
        // (A window's calls are a few at a time, far under the 64 one wait takes.)
        if (!threads.empty() && threads.size() <= MAXIMUM_WAIT_OBJECTS) {
          WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE,
                                 static_cast<DWORD>(downloader::RpcTimeout.count()) + 1000);
        }
        for (HANDLE thread : threads) CloseHandle(thread);
        DeleteObject(font_);
        PostQuitMessage(0);
        return 0;
      }
    }
    return DefWindowProcW(hwnd_, message, w, l);
  }

  HINSTANCE instance_ = nullptr;
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  int dpi_ = 96;
  downloader::HandedLinks links_;
  downloader::Aria2Settings settings_;
  std::vector<std::array<std::wstring, 4>> texts_;
  downloader::Aria2Settings following_;  // where the rows were sent
  downloader::SentTo sentTo_;            // the same, as remembered
  downloader::RememberedDownloads remembered_;
  bool sending_ = false, testing_ = false, polling_ = false;
  bool ownAria2_ = false;  // the rows went to Quenlow's own aria2
  bool settingsOpen_ = true;
  bool managersDeclined_ = false;  // the user would not use a download manager's aria2
  HANDLE sender_ = nullptr, tester_ = nullptr, follower_ = nullptr;
  std::wstring told_, sums_;  // the status's two lines
  std::vector<HANDLE> actors_;  // pauses and resumes under way
};

std::vector<std::string> Arguments() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide != nullptr && i < count; ++i) args.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return args;
}

// Hands `links` to the window that runs by `deadline` (GetTickCount64);
// false when none took them.
bool HandAll(const std::vector<std::string>& links, ULONGLONG deadline) {
  HWND running = FindWindowW(kClass, nullptr);
  if (running == nullptr) return false;
  // Only a start without links (the user's own) may bring the window to the
  // front; a link flashes it.
  if (links.size() == 1 && links[0].empty()) {
    DWORD process = 0;
    GetWindowThreadProcessId(running, &process);
    AllowSetForegroundWindow(process);
  }
  for (const std::string& link : links) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    COPYDATASTRUCT data{kHandedLink, static_cast<DWORD>(link.size()), const_cast<char*>(link.data())};
    DWORD_PTR taken = FALSE;
    if (!SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                             static_cast<UINT>(deadline - now), &taken) ||
        !taken) {
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace quenlow::handover

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  using namespace quenlow::handover;
  quenlow::messages::UseUsersLanguage();
  std::vector<std::string> links = Arguments();
  if (links.size() == 1 && (links[0] == "/register" || links[0] == "-register")) return RegisterHandover();
  if (links.size() == 1 && (links[0] == "/unregister" || links[0] == "-unregister")) return UnregisterHandover();

  // One window: starts that come at once (a page launching ten links) agree
  // on the one holding the mutex; the others hand it their links.
  const std::vector<std::string> handed = links.empty() ? std::vector<std::string>{std::string()} : links;
  // A window that is hung costs a later start no more than a few seconds.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutex);
  const ULONGLONG deadline = GetTickCount64() + kHandOverMs;
  for (;;) {
    if (HandAll(handed, deadline)) return 0;
    const DWORD owned = mutex != nullptr ? WaitForSingleObject(mutex, 0) : WAIT_OBJECT_0;
    if (owned == WAIT_OBJECT_0 || owned == WAIT_ABANDONED) break;
    if (GetTickCount64() >= deadline) break;  // a window of its own rather than none
    Sleep(50);
  }

  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof(cls);
  cls.lpfnWndProc = Window::Procedure;
  cls.hInstance = instance;
  cls.hIcon = LoadIconW(instance, L"MAINICON");
  cls.hIconSm = cls.hIcon;
  cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  cls.lpszClassName = kClass;
  RegisterClassExW(&cls);
  Window window;
  HWND hwnd = window.Create(instance);
  if (hwnd == nullptr) return 1;
  ShowWindow(hwnd, show);
  for (const std::string& link : links) window.Add(link, false);
  SetFocus(GetDlgItem(hwnd, kSend));
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (window.HoldsEnter(message)) continue;
    if (IsDialogMessageW(hwnd, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (mutex != nullptr) CloseHandle(mutex);
  return static_cast<int>(message.wParam);
}
