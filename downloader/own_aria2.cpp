#include "downloader/own_aria2.h"

#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>

#include "downloader/desktop_query.h"
#include "downloader/json_text.h"
#include "downloader/local_trust.h"
#include "downloader/settings.h"

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <shlobj.h>

#include "conversion/utf16_win.h"
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#endif

namespace quenlow::downloader {
namespace {

#ifdef _WIN32
using charset::Narrow;
using charset::Widen;
#endif

constexpr std::size_t kLongestState = 4096;
// How long a started aria2 has to answer: it reads its session first.
constexpr auto kStartTime = std::chrono::seconds(10);
// How long a start waits for another one's lock: longer than a start takes.
constexpr auto kLockTime = std::chrono::seconds(20);

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

std::string Join(const std::string& folder, std::string_view name) { return folder + kSeparator + std::string(name); }

std::string RpcAt(unsigned port) { return "http://127.0.0.1:" + std::to_string(port) + "/jsonrpc"; }

// A port nothing listens on now, on 127.0.0.1.
unsigned FreePort() {
#ifdef _WIN32
  // Winsock has to be started before any socket call; the WSACleanup below pairs with it.
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  unsigned port = 0;
  if (s != INVALID_SOCKET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    // The address's port is still 0, which lets the system choose a free one; getsockname then
    // tells which. If either fails, 0 is returned.
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port = ntohs(address.sin_port);
    }
    closesocket(s);
  }
  WSACleanup();
  return port;
#else
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  unsigned port = 0;
  // Binding to port 0 lets the system choose, and getsockname reads the choice back in network
  // byte order. The socket is closed before returning, so that aria2 can bind the port itself.
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(s);
  return port;
#endif
}

// What the state file keeps: where it listens, its secret, its process.
struct Kept {
  // 0 stands for no port here, and for an unknown process in pid.
  unsigned port = 0;
  std::string secret, dir;
  long pid = 0;
};

bool ReadKept(const std::string& file, Kept& kept) {
  std::string bytes;
  if (!ReadOwnFile(file, kLongestState, bytes, nullptr)) return false;
  // ReadJson keeps the values of strings but just the paths of numbers, so port and pid are stored
  // as strings. Depth 1 is enough, as all four sit in the top object.
  const JsonPaths stored = ReadJson(bytes, {{"port", "secret", "dir", "pid"}, 1, kLongestState});
  const std::string* port = stored.String("port");
  const std::string* secret = stored.String("secret");
  const std::string* dir = stored.String("dir");
  const std::string* pid = stored.String("pid");
  // A missing pid is accepted and becomes 0; the other three must be there, and the secret must
  // not be empty.
  if (!stored.valid || port == nullptr || secret == nullptr || dir == nullptr || secret->empty()) return false;
  kept.port = static_cast<unsigned>(std::strtoul(port->c_str(), nullptr, 10));
  kept.secret = *secret;
  kept.dir = *dir;
  kept.pid = pid != nullptr ? std::strtol(pid->c_str(), nullptr, 10) : 0;
  // Text without digits has become 0 and is refused here, as is "70000". By now kept is already
  // filled, so after false its content must not be used.
  return kept.port > 0 && kept.port < 65536;
}

// Writes what ReadKept reads. The numbers go in as strings, since a bare number would be read back
// as missing.
std::string KeptText(const Kept& kept) {
  std::string text = "{\n  \"port\": ";
  AppendJsonString(text, std::to_string(kept.port));
  text += ",\n  \"secret\": ";
  AppendJsonString(text, kept.secret);
  text += ",\n  \"dir\": ";
  AppendJsonString(text, kept.dir);
  text += ",\n  \"pid\": ";
  AppendJsonString(text, std::to_string(kept.pid));
  return text + "\n}\n";
}

// aria2's configuration: RPC on 127.0.0.1 alone with the secret, the
// session read at the start and saved as it goes, unfinished files carried
// on where they stopped, nothing overwritten.
std::string Configuration(const Kept& kept, const std::string& session) {
  std::string conf;
  const auto line = [&](std::string_view key, const std::string& value) {
    conf += key;
    conf += '=';
    conf += value;
    conf += '\n';
  };
  line("enable-rpc", "true");
  line("rpc-listen-all", "false");
  line("rpc-listen-port", std::to_string(kept.port));
  line("rpc-secret", kept.secret);
  line("rpc-allow-origin-all", "false");
  line("dir", kept.dir);
  line("input-file", session);
  // The same file as input-file: what one run saves is what the next one reads.
  line("save-session", session);
  line("save-session-interval", "2");
  // A download killed part-way goes on from its control file, saved often,
  // or from the file's length where there is none yet.
  line("continue", "true");
  line("auto-save-interval", "2");
  // A file given its full size beforehand would have a length that says nothing of how far the
  // download got.
  line("file-allocation", "none");
  // Together with the next line, a download whose name is taken gets a new name instead of
  // replacing the file.
  line("allow-overwrite", "false");
  line("auto-file-renaming", "true");
  line("check-certificate", "true");
  line("quiet", "true");
  // As a daemon aria2 would go on in another process, and the id that Spawn returns and
  // StillRunning watches would be that of one already ended.
  line("daemon", "false");
  return conf;
}

// Whether aria2 answers at `port` with `secret`; asked only where what
// listens there is the kept process (the secret goes to nobody else).
bool Answers(const Kept& kept) {
  if (ListenerAt(kept.port, kept.pid) != Listener::Ours) return false;
  const Aria2Client client({RpcAt(kept.port), kept.secret, kept.dir}, HttpPoster(std::chrono::seconds(2)));
  return client.Test().state == RpcState::Answered;
}

OwnAria2 Usable(const Kept& kept, OwnAria2::Outcome outcome) {
  OwnAria2 own;
  own.outcome = outcome;
  own.settings = {RpcAt(kept.port), kept.secret, kept.dir};
  own.pid = kept.pid;
  return own;
}

void RemoveFile(const std::string& file) {
#ifdef _WIN32
  DeleteFileW(Widen(file).c_str());
#else
  ::unlink(file.c_str());
#endif
}

// The outcome is not set here but left at the type's default; why carries the reason shown to the
// user.
OwnAria2 Failed(std::string why) {
  OwnAria2 own;
  own.why = std::move(why);
  return own;
}

// One start at a time for the user: a lock on a file of the state folder,
// held while the state is read and aria2 started.
class StateLock {
 public:
  explicit StateLock(const std::string& file) {
#ifdef _WIN32
    handle_ = CreateFileW(Widen(file).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
#endif
    // A start stopped while it holds the lock (Ctrl-Z) must not stop every
    // later one for ever.
    const auto deadline = std::chrono::steady_clock::now() + kLockTime;
    while (!(held_ = TryLock()) && opened() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~StateLock() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
  bool held() const { return held_; }
  // Whether the file could be opened (else no wait would help).
  bool opened() const {
#ifdef _WIN32
    return handle_ != INVALID_HANDLE_VALUE;
#else
    return fd_ >= 0;
#endif
  }

 private:
  bool TryLock() {
    if (!opened()) return false;
#ifdef _WIN32
    OVERLAPPED whole{};
    return LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole) != 0;
#else
    return ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
#endif
  }
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
  bool held_ = false;
};

// Starts `program` with its configuration file and nothing else on its
// command line, detached from this program's terminal and streams. The
// process, or 0 with `why`.
long Spawn(const std::string& program, const std::string& conf, std::string& why) {
  const std::string confArg = "--conf-path=" + conf;
#ifdef _WIN32
  std::wstring command = L"\"" + Widen(program) + L"\" \"" + Widen(confArg) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(Widen(program).c_str(), command.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                      &process)) {
    why = "aria2c could not be started (error " + std::to_string(GetLastError()) + ")";
    return 0;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<long>(process.dwProcessId);
#else
  const long pid = SpawnDetached({program, confArg}, why);
  if (pid == 0) why = "aria2c could not be started: " + why;
  return pid;
#endif
}

// Whether the process started is still there (reaping it where it ended).
bool StillRunning(long pid) {
#ifdef _WIN32
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  // A wait of zero time returns at once: WAIT_TIMEOUT means the process has not ended.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
#else
  int status = 0;
  // 0 means a child that still runs. An ended child gives its id and a process that is no child
  // gives -1, so this answers just for what this program itself spawned.
  return ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == 0;
#endif
}

bool Exists(const std::string& file) {
#ifdef _WIN32
  return GetFileAttributesW(Widen(file).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  return ::access(file.c_str(), F_OK) == 0;
#endif
}

}  // namespace

// Empty where the folder cannot be told; the callers turn that into a failure.
std::string StateFolder() {
#ifdef _WIN32
  wchar_t folder[MAX_PATH] = L"";
  if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return {};
  return Narrow(folder) + "\\Quenlow";
#else
  // A relative value is passed over, as the XDG rules ask: "/data/state" gives
  // "/data/state/quenlow", while "state" falls through to the home folder.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return std::string(state) + "/quenlow";
  }
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.local/state/quenlow";
#endif
}

std::string DownloadFolder() {
#ifdef _WIN32
  // The Downloads known folder by its GUID, written here: the system's
  // table of every known folder's GUID would come with it otherwise.
  static const GUID kDownloads = {0x374de290, 0x123f, 0x4565, {0x91, 0x64, 0x39, 0xc4, 0x92, 0x5e, 0x46, 0x7b}};
  PWSTR path = nullptr;
  std::string folder;
  if (SHGetKnownFolderPath(kDownloads, 0, nullptr, &path) == S_OK) folder = Narrow(path);
  // To be called whether or not the folder was found; a null pointer is accepted.
  CoTaskMemFree(path);
  if (folder.empty()) {
    wchar_t profile[MAX_PATH] = L"";
    if (SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile) == S_OK) {
      folder = Narrow(profile) + "\\Downloads";
    }
  }
  return folder;
#else
  // xdg-user-dir reads the user's user-dirs.dirs as the desktop does; it
  // is run without a shell, and only an absolute folder is taken.
  const std::string said = FirstLineOf({"xdg-user-dir", "DOWNLOAD"});
  const std::string home = HomeFolder();
  // xdg-user-dir says the home itself where no download folder is set.
  if (!said.empty() && said[0] == '/' && said != home && said != home + "/") return said;
  return home.empty() ? std::string() : home + "/Downloads";
#endif
}

namespace {

// A program file at `path`: absolute, regular and (on Linux) executable.
bool IsProgram(const std::string& path) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  // Wants a drive letter, as in C:\Tools\aria2c.exe. An empty path fails too, so an unset name in
  // the settings falls through to the search.
  return path.size() > 2 && path[1] == ':' && attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
#else
  struct stat info {};
  // stat follows symbolic links, so a link to an executable file counts as one.
  return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
#endif
}

}  // namespace

std::string FindAria2c(std::string* why) {
  // The one the user named in the settings comes first, where no other
  // user can have chosen what it runs.
  if (const std::string named = LoadSettings(SettingsFile()).aria2c; IsProgram(named)) {
    std::string refused;
    if (IsTrustedProgram(named, &refused)) return named;
    if (why != nullptr) *why = "the settings' aria2c is not run: " + refused;
    return {};
  }
#ifdef _WIN32
  wchar_t self[MAX_PATH] = L"";
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    std::wstring beside(self, n);
    beside = beside.substr(0, beside.find_last_of(L"\\/") + 1) + L"aria2c.exe";
    if (GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) return Narrow(beside);
  }
  return FindOnPath("aria2c.exe");
#else
  return FindOnPath("aria2c");
#endif
}

OwnAria2 FindOwnAria2(const std::string& given) {
  const std::string state = given.empty() ? StateFolder() : given;
  Kept kept;
  // The order matters: without a folder nothing is read, and without a readable record nothing is
  // asked. This path starts and writes nothing.
  if (state.empty() || !ReadKept(Join(state, "aria2.state"), kept) || !Answers(kept)) return Failed("not running");
  return Usable(kept, OwnAria2::Outcome::Found);
}

namespace {

messages::Text Joined(messages::Text first, const messages::Text& then) {
  if (first.empty()) return then;
  if (then.empty()) return first;
  first.english += ' ' + then.english;
  first.localized += ' ' + then.localized;
  return first;
}

// Waits up to kStartTime for the kept aria2 to answer, while it runs.
bool AnswersSoon(const Kept& kept) {
  const auto deadline = std::chrono::steady_clock::now() + kStartTime;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Answers(kept)) return true;
    if (!IsUsersAria2c(kept.pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

OwnAria2 FindOrStartOwnAria2(const std::string& dir, const std::string& given) {
  using messages::Text;
  const std::string state = given.empty() ? StateFolder() : given;
  if (state.empty()) return Failed("no home folder for this user");
  if (!MakeOwnFolder(state)) return Failed("the state folder " + state + " cannot be made for this user alone");
  // Whatever another user put in the folder while others could write it
  // (a session naming where to write) is moved aside before aria2 reads it.
  std::vector<std::string> moved;
  if (!MoveAsideUntrusted(state, moved)) {
    return Failed("what another user may have put in the state folder " + state + " cannot be moved aside");
  }
  Text note;
  if (!moved.empty()) {
    std::string names;
    for (const std::string& name : moved) names += (names.empty() ? "" : ", ") + name;
    note = Text::Format(N_("Moved aside in %s what another user could have put there: %s."),
                        {Text::Verbatim(state), Text::Verbatim(names)});
  }
  const std::string lockFile = Join(state, "aria2.lock");
  const StateLock lock(lockFile);
  if (!lock.held()) {
    return Failed(lock.opened() ? "another start has held " + lockFile + " for " +
                                      std::to_string(kLockTime.count()) + " seconds (is it stopped?)"
                                : "the state folder " + state + " cannot be locked");
  }
  const std::string stateFile = Join(state, "aria2.state");
  Kept kept;
  if (ReadKept(stateFile, kept)) {
    OwnAria2 found = Usable(kept, OwnAria2::Outcome::Found);
    found.note = note;
    if (Answers(kept)) return found;
    // The kept aria2 still runs (reading its session, or busy): it is
    // waited for, never started twice on the same session.
    if (IsUsersAria2c(kept.pid)) {
      if (AnswersSoon(kept)) return found;
      return Failed("Quenlow's own aria2 (process " + std::to_string(kept.pid) + ") runs but does not answer at " +
                    RpcAt(kept.port));
    }
    // The aria2 it names has ended (a crash, a reboot): whoever listens at
    // its port now is nobody Quenlow started, and is said where it is
    // another user.
    RemoveFile(stateFile);
    if (ListenerAt(kept.port) == Listener::Others) {
      note = Joined(note, Text::Format(N_("Another user listens at %s, where Quenlow's own aria2 was: nothing was "
                                          "sent there, and its stale state was removed."),
                                       {Text::Verbatim(RpcAt(kept.port))}));
    }
  }

  std::string refused;
  const std::string program = FindAria2c(&refused);
  if (!refused.empty()) return Failed(refused);
  if (program.empty()) {
    OwnAria2 none;
    none.outcome = OwnAria2::Outcome::NoProgram;
    none.note = note;
    return none;
  }
  kept = {};
  kept.dir = dir.empty() ? DownloadFolder() : dir;
  // A line break in the folder would be a line of aria2's configuration.
  if (HasControlCharacter(kept.dir)) return Failed("the download folder holds a line break or another control character");
  kept.secret = RandomHex(16);
  kept.port = FreePort();
  if (kept.dir.empty() || kept.secret.empty() || kept.port == 0) return Failed("no download folder, secret or port");
  // The session must be there to be read; what aria2 saved last stays.
  const std::string session = Join(state, "aria2.session");
  if (!Exists(session)) {
    if (std::string why = WriteOwnFile(session, ""); !why.empty()) return Failed(why);
  }
  const std::string conf = Join(state, "aria2.conf");
  if (std::string why = WriteOwnFile(conf, Configuration(kept, session)); !why.empty()) return Failed(why);
  std::string why;
  kept.pid = Spawn(program, conf, why);
  if (kept.pid == 0) return Failed(why);
  if (std::string wrote = WriteOwnFile(stateFile, KeptText(kept)); !wrote.empty()) return Failed(wrote);
  const auto deadline = std::chrono::steady_clock::now() + kStartTime;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Answers(kept)) {
      OwnAria2 started = Usable(kept, OwnAria2::Outcome::Started);
      started.note = note;
      return started;
    }
    if (!StillRunning(kept.pid)) {
      RemoveFile(stateFile);
      return Failed("aria2c stopped at once (is its port taken, or its session broken?)");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return Failed("aria2c did not answer within 10 seconds");
}

bool StopOwnAria2(const Aria2Settings& settings, const std::string& given) {
  // Only the aria2 the state names, at the address given, listening from
  // the process Quenlow started: never one the user or another runs.
  const std::string state = given.empty() ? StateFolder() : given;
  const std::string stateFile = Join(state, "aria2.state");
  Kept kept;
  if (state.empty() || !ReadKept(stateFile, kept) || RpcAt(kept.port) != settings.rpc ||
      ListenerAt(kept.port, kept.pid) != Listener::Ours) {
    return false;
  }
  const Aria2Client client({RpcAt(kept.port), kept.secret, kept.dir});
  client.Call("aria2.saveSession");
  // At once: what it saved is where it stops, not what it finishes after.
  if (client.Call("aria2.forceShutdown") != RpcState::Answered) return false;
  // Its port is free for anyone now: the next start must not trust it.
  RemoveFile(stateFile);
  return true;
}

bool OwnAria2Busy(const Aria2Settings& settings) {
  const std::optional<std::uint64_t> underWay = Aria2Client(settings).UnderWay();
  return underWay.has_value() && *underWay > 0;
}

bool ManagersAria2Answers() {
  // Only a manager of this user's own is offered: the client sends another
  // user's listener nothing (RpcState::Stranger).
  Aria2Settings bare;
  bare.rpc = ManagersRpc;
  const RpcState state = Aria2Client(bare).Test().state;
  // A refusal counts as well: no secret was set, and only something that is there can refuse.
  return state == RpcState::Answered || state == RpcState::Unauthorized;
}

WindowSend SendFromWindow(const Aria2Settings& given, const std::vector<Aria2Download>& downloads, bool askManagers) {
  WindowSend sent;
  sent.to = given;
  sent.answer = Aria2Client(given).Send(downloads);
  // The fallback is for the default address when nothing is reached there. Any other failure, or
  // an address of the user's own choosing, is reported as it is.
  if (sent.answer.state != RpcState::Unreachable || given.rpc != DefaultRpc) return sent;
  // Returns with nothing sent and the first answer kept, so the caller can decide. A call with
  // askManagers false skips this step and goes on to the own aria2.
  if (askManagers && ManagersAria2Answers()) {
    sent.managers = true;
    return sent;
  }
  OwnAria2 own = FindOrStartOwnAria2(given.dir);
  // Kept on failure too, so the window can tell why no aria2 was started.
  sent.own = OwnAria2Said(own).localized;
  if (own.usable()) {
    // An aria2 found running carries the folder it was started with; the folder given now takes
    // its place.
    if (!given.dir.empty()) own.settings.dir = given.dir;
    sent.to = own.settings;
    sent.ownUsed = true;
    // Replaces the first answer. Where the own aria2 is not usable, that first Unreachable
    // remains.
    sent.answer = Aria2Client(sent.to).Send(downloads);
  }
  return sent;
}

namespace {

messages::Text OutcomeSaid(const OwnAria2& aria2) {
  using messages::Text;
  const Text rpc = Text::Verbatim(aria2.settings.rpc);
  const Text dir = Text::Verbatim(aria2.settings.dir);
  switch (aria2.outcome) {
    case OwnAria2::Outcome::Found: return Text::Format(N_("Using Quenlow's own aria2 at %s, saving into %s."), {rpc, dir});
    case OwnAria2::Outcome::Started:
      return Text::Format(N_("Started Quenlow's own aria2 at %s, saving into %s."), {rpc, dir});
    case OwnAria2::Outcome::NoProgram:
#ifdef _WIN32
      return Text::Fixed(N_("No aria2 runs, and there is no aria2c.exe beside quenlow-handover.exe or on PATH to start."));
#else
      return Text::Fixed(N_("No aria2 runs, and there is no aria2c to start: install it (sudo apt install aria2)."));
#endif
    case OwnAria2::Outcome::Failed:
      return Text::Format(N_("Quenlow's own aria2 could not be started: %s"), {Text::Verbatim(aria2.why)});
  }
  return {};
}

}  // namespace

messages::Text OwnAria2Said(const OwnAria2& aria2) { return Joined(OutcomeSaid(aria2), aria2.note); }

}  // namespace quenlow::downloader
