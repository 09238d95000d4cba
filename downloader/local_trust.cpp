/*
 * Asks the operating system who owns a listening port, a process, a program file or a folder's
 * entries, and compares that owner with the user this program runs as. ListenerAt, IsUsersAria2c,
 * IsTrustedProgram, FindOnPath, KeepAbsoluteSearchPath and MoveAsideUntrusted have one body for
 * Windows and one for Linux, which reads /proc; the helpers in the unnamed namespaces gather the
 * raw facts for them. On Windows IsTrustedProgram and MoveAsideUntrusted return true without
 * looking, and KeepAbsoluteSearchPath does nothing. The functions after the platform split check
 * paths, addresses and text, and make random names. Nothing is remembered between calls, so an
 * answer describes the moment it was asked.
 */
#include "downloader/local_trust.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <ntsecapi.h>

#include "conversion/utf16_win.h"

#include <memory>
#else
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quenlow::downloader {

#ifdef _WIN32
namespace {

// The user a process runs as, or nothing where it cannot be asked.
std::unique_ptr<char[]> UserOf(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  // This first call has no buffer and is expected to fail; it is made for the size it writes. The
  // SID lies in the same buffer as the TOKEN_USER that points to it, so the caller must keep the
  // whole buffer while it uses the SID.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<char[]> user;
  if (size > 0) {
    user = std::make_unique<char[]>(size);
    if (!GetTokenInformation(token, TokenUser, user.get(), size, &size)) user.reset();
  }
  CloseHandle(token);
  return user;
}

// Compares the SIDs in the two processes' tokens. A process that cannot be opened, or whose token
// cannot be read, counts as not this user's.
bool RunsAsThisUser(DWORD pid) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return false;
  const auto theirs = UserOf(process);
  CloseHandle(process);
  const auto mine = UserOf(GetCurrentProcess());
  return theirs && mine &&
         EqualSid(reinterpret_cast<TOKEN_USER*>(theirs.get())->User.Sid, reinterpret_cast<TOKEN_USER*>(mine.get())->User.Sid);
}

// The processes listening on `port`, IPv4 and IPv6.
std::vector<DWORD> ListenersOf(unsigned port) {
  std::vector<DWORD> pids;
  for (const ULONG family : {AF_INET, AF_INET6}) {
    DWORD size = 0;
    GetExtendedTcpTable(nullptr, &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    // The table can grow between the call that asks its size and the one that fills it, hence the
    // 4096 spare bytes. If it still does not fit, this address family is passed over and the other
    // is still read.
    std::vector<char> table(size + 4096);
    size = static_cast<DWORD>(table.size());
    if (GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0) != NO_ERROR) continue;
    if (family == AF_INET) {
      const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
      for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        // The table holds the port in network byte order: 6800 is 0x1A90, and reads as 0x901A on a
        // little-endian machine until ntohs turns it round.
        if (ntohs(static_cast<u_short>(rows->table[i].dwLocalPort)) == port) pids.push_back(rows->table[i].dwOwningPid);
      }
    } else {
      const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
      for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        if (ntohs(static_cast<u_short>(rows->table[i].dwLocalPort)) == port) pids.push_back(rows->table[i].dwOwningPid);
      }
    }
  }
  return pids;
}

}  // namespace

Listener ListenerAt(unsigned port, long pid) {
  const std::vector<DWORD> pids = ListenersOf(port);
  if (pids.empty()) return Listener::None;
  for (const DWORD owner : pids) {
    // 0: a listener the system names no process for (Wine's, of a program
    // outside it); only a named one tells against the kept process.
    if (owner == 0) continue;
    // With a `pid`, the owner must be that very process; without one (0 or less), it is enough
    // that the owner runs as this user. A single listener that fails the test decides the answer,
    // whatever the rest are.
    if (pid > 0 ? owner != static_cast<DWORD>(pid) : !RunsAsThisUser(owner)) return Listener::Others;
  }
  return Listener::Ours;
}

bool IsUsersAria2c(long pid) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  wchar_t image[MAX_PATH] = L"";
  DWORD size = MAX_PATH;
  const bool named = QueryFullProcessImageNameW(process, 0, image, &size) != 0;
  // A process object outlives its process while somebody holds a handle to it, so opening it does
  // not prove that it runs. A wait of 0 ms times out exactly while the process has not ended; this
  // wait is what needs the SYNCHRONIZE right.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  const wchar_t* base = std::wcsrchr(image, L'\\');
  return named && running && base != nullptr && _wcsicmp(base + 1, L"aria2c.exe") == 0 &&
         RunsAsThisUser(static_cast<DWORD>(pid));
}

bool IsTrustedProgram(const std::string&, std::string*) { return true; }

std::string FindOnPath(std::string_view name) {
  // Not SearchPath: it looks in the current folder before PATH.
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(size, L'\0');
  // The size asked for first counts the closing null, the length returned here does not, so the
  // resize cuts the null off. With PATH unset both are 0, and the loop below ends after one empty
  // entry.
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
  const std::string entries = charset::Narrow(path);
  std::string_view rest = entries;
  while (true) {
    const std::size_t semicolon = rest.find(';');
    std::string folder(rest.substr(0, semicolon));
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') folder = folder.substr(1, folder.size() - 2);
    // Only absolute folders: a drive's (C:\…) or a share's (\\server\…).
    const bool absolute = (folder.size() > 2 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/')) ||
                          folder.rfind("\\\\", 0) == 0;
    if (absolute) {
      while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
      // Trailing separators are gone by now, so one is put back for each form of entry:
      // "C:\Tools\" gives "C:\Tools\name", and "C:\", cut to "C:", gives "C:\name".
      const std::string candidate = folder + "\\" + std::string(name);
      const DWORD attributes = GetFileAttributesW(charset::Widen(candidate).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return candidate;
    }
    if (semicolon == std::string_view::npos) return {};
    rest.remove_prefix(semicolon + 1);
  }
}

void KeepAbsoluteSearchPath() {}

bool MoveAsideUntrusted(const std::string&, std::vector<std::string>&) { return true; }

#else
namespace {

// Each line of /proc/net/tcp or tcp6: "sl local:port remote:port st ... uid timeout inode".
void ListenersIn(const char* table, unsigned port, std::vector<std::pair<unsigned, unsigned long>>& found) {
  // A table that cannot be opened adds nothing to `found`; the caller reads both tables into the
  // same vector.
  std::FILE* file = std::fopen(table, "re");
  if (file == nullptr) return;
  char line[512];
  bool heading = true;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::exchange(heading, false)) continue;
    char local[65], remote[65];
    unsigned localPort = 0, remotePort = 0, state = 0, uid = 0;
    unsigned long inode = 0;
    // Starred fields are read past and not counted, so a full match is 7: two addresses, two
    // ports, state, uid and inode. Ports are in hexadecimal: "0100007F:1A90" gives port 6800. The
    // 64-digit limit leaves room for the null in the 65-byte buffers. The local address is not
    // compared, so a listener on any address of this port counts.
    if (std::sscanf(line, " %*u: %64[0-9A-Fa-f]:%x %64[0-9A-Fa-f]:%x %x %*x:%*x %*x:%*x %*x %u %*d %lu", local,
                    &localPort, remote, &remotePort, &state, &uid, &inode) == 7 &&
        state == 0x0A /* listening */ && localPort == port) {
      found.emplace_back(uid, inode);
    }
  }
  std::fclose(file);
}

// The inodes of the sockets among `pid`'s descriptors (none where they
// cannot be read: another user's process).
std::set<unsigned long> SocketsOf(long pid) {
  std::set<unsigned long> inodes;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = ::opendir(folder.c_str());
  if (fds == nullptr) return inodes;
  while (const dirent* entry = ::readdir(fds)) {
    char target[64];
    const ssize_t n = ::readlinkat(::dirfd(fds), entry->d_name, target, sizeof target - 1);
    if (n <= 0) continue;
    // readlinkat writes no closing null, which is why it was given one byte less than the buffer.
    // A socket's link reads "socket:[48213]" and yields 48213; links to files and pipes do not
    // match.
    target[n] = '\0';
    unsigned long inode = 0;
    if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
  }
  ::closedir(fds);
  return inodes;
}

// Whether `mode`, owned by `uid` and `gid`, leaves writing to this user
// (or root) alone.
bool OnlyOursToWrite(const struct stat& info) {
  // Root's ownership is accepted as well as ours. Group writing is accepted where the group is
  // this process's effective one: mode 0755 owned by root passes, 0775 passes with our group and
  // fails with another, 0777 fails.
  if (info.st_uid != ::geteuid() && info.st_uid != 0) return false;
  if ((info.st_mode & S_IWOTH) != 0) return false;
  return (info.st_mode & S_IWGRP) == 0 || info.st_gid == ::getegid();
}

}  // namespace

Listener ListenerAt(unsigned port, long pid) {
  std::vector<std::pair<unsigned, unsigned long>> found;
  ListenersIn("/proc/net/tcp", port, found);
  ListenersIn("/proc/net/tcp6", port, found);
  if (found.empty()) return Listener::None;
  // A socket's inode in the tcp tables is the number its descriptor's link shows, which ties a
  // listener to one process. If the descriptors of `pid` cannot be read the set is empty, and any
  // listener found is then reported as Others.
  const std::set<unsigned long> held = pid > 0 ? SocketsOf(pid) : std::set<unsigned long>{};
  for (const auto& [uid, inode] : found) {
    if (uid != ::geteuid() || (pid > 0 && held.count(inode) == 0)) return Listener::Others;
  }
  return Listener::Ours;
}

bool IsUsersAria2c(long pid) {
  if (pid <= 0) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  char comm[32] = "";
  if (std::FILE* file = std::fopen((proc + "/comm").c_str(), "re")) {
    if (std::fgets(comm, sizeof comm, file) == nullptr) comm[0] = '\0';
    std::fclose(file);
  }
  struct stat info {};
  // A process's folder in /proc belongs to the user it runs as; one that
  // ended and waits to be reaped is no aria2 that runs.
  char state = 0;
  if (std::FILE* file = std::fopen((proc + "/stat").c_str(), "re")) {
    char line[512];
    if (std::fgets(line, sizeof line, file) != nullptr) {
      // The line reads "812 (aria2c) S 1 …", and the name in brackets may itself hold spaces or
      // brackets, so the last ')' is sought; the state is the letter after the space, here 'S'. It
      // stays 0 when the file cannot be read, which the return below treats as not running.
      if (const char* close = std::strrchr(line, ')'); close != nullptr && close[1] == ' ') state = close[2];
    }
    std::fclose(file);
  }
  // The kernel ends the name in /proc's comm file with a newline, so the comparison includes it.
  return std::strcmp(comm, "aria2c\n") == 0 && ::stat(proc.c_str(), &info) == 0 && info.st_uid == ::geteuid() &&
         state != 0 && state != 'Z' && state != 'X';
}

// Resolves links first, then walks from the file up to "/", because whoever may write to a folder
// can replace what is in it. For /usr/bin/aria2c it checks the file, /usr/bin, /usr and /. The
// first level that fails ends the walk, with the reason in `why` if that is not null; on success
// `why` is left as it was.
bool IsTrustedProgram(const std::string& path, std::string* why) {
  const auto refuse = [&](std::string said) {
    if (why != nullptr) *why = std::move(said);
    return false;
  };
  char resolved[PATH_MAX];
  if (path.empty() || path[0] != '/' || ::realpath(path.c_str(), resolved) == nullptr) {
    return refuse(path + ": no such program");
  }
  std::string at = resolved;
  struct stat info {};
  if (::lstat(at.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(at.c_str(), X_OK) != 0) {
    return refuse(at + " is no program");
  }
  bool file = true;
  while (true) {
    // In a sticky folder (/tmp) others may add names but not replace ours.
    const bool sticky = !file && (info.st_mode & S_ISVTX) != 0 && (info.st_uid == ::geteuid() || info.st_uid == 0);
    if (!sticky && !OnlyOursToWrite(info)) return refuse(at + " belongs to, or may be changed by, another user");
    file = false;
    if (at == "/") return true;
    const std::size_t slash = at.find_last_of('/');
    // Below the root the last slash is at 0, and cutting there would give an empty path: "/usr"
    // must become "/" for the loop to end.
    at = slash == 0 ? std::string("/") : at.substr(0, slash);
    if (::lstat(at.c_str(), &info) != 0) return refuse(at + " cannot be read");
  }
}

// Splits at colons and drops relative and empty entries, which stand for the current folder or
// depend on it: "/usr/bin::.:/bin" gives /usr/bin and /bin. The views point into `list`, whose
// text must outlive them.
std::vector<std::string_view> AbsoluteFolders(std::string_view list) {
  std::vector<std::string_view> folders;
  while (true) {
    const std::size_t colon = list.find(':');
    if (const std::string_view folder = list.substr(0, colon); !folder.empty() && folder[0] == '/') {
      folders.push_back(folder);
    }
    if (colon == std::string_view::npos) return folders;
    list.remove_prefix(colon + 1);
  }
}

std::string FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to the two system folders, while one that is set but has no absolute
  // folder finds nothing. Folders are tried in PATH's order and the first executable regular file
  // wins; stat follows links, so a link to a program counts.
  for (const std::string_view folder : AbsoluteFolders(path != nullptr ? path : "/usr/bin:/bin")) {
    std::string candidate(folder);
    candidate += '/';
    candidate += name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

void KeepAbsoluteSearchPath() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return;
  std::string kept;
  for (const std::string_view folder : AbsoluteFolders(path)) {
    if (!kept.empty()) kept += ':';
    kept += folder;
  }
  // `kept` is a copy, so replacing the variable that the views point into does no harm. If no
  // folder is left the system's two are set, since an empty PATH can mean the current folder.
  // setenv must not run while another thread reads the environment, so this belongs before threads
  // are started.
  if (kept != path) ::setenv("PATH", kept.empty() ? "/usr/bin:/bin" : kept.c_str(), 1);
}

bool MoveAsideUntrusted(const std::string& folder, std::vector<std::string>& moved) {
  // O_NOFOLLOW refuses a folder that is itself a link. What follows works relative to this
  // descriptor, so it stays with the same folder even if the path comes to name another.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (dir < 0) return false;
  DIR* entries = ::fdopendir(dir);
  if (entries == nullptr) {
    ::close(dir);
    return false;
  }
  // Names are gathered first and renamed afterwards: renaming while readdir walks the folder could
  // make it skip entries or return the new names.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string name = entry->d_name;
    // What was moved aside before stays aside.
    if (name == "." || name == ".." || name.find(".untrusted") != std::string::npos) continue;
    struct stat info {};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // What stays is a regular file of ours that neither group nor others may write: 0600 and 0644
    // stay, 0664 goes. Links are judged as links, not by their targets, so they are moved, as are
    // subfolders.
    if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) continue;
    names.push_back(name);
  }
  for (const std::string& name : names) {
    std::string aside = name + ".untrusted";
    struct stat taken {};
    // Looks for a free name so that an earlier file set aside is kept: "x.untrusted", then
    // "x.untrusted.2", "x.untrusted.3" and so on.
    for (int n = 2; ::fstatat(dir, aside.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0 && n < 1000; ++n) {
      aside = name + ".untrusted." + std::to_string(n);
    }
    if (::renameat(dir, name.c_str(), dir, aside.c_str()) != 0) {
      if (errno == ENOENT) continue;  // another start moved it first
      ::closedir(entries);
      // A failed rename ends the work at once; `moved` then still lists the entries renamed before
      // it.
      return false;
    }
    moved.push_back(name);
  }
  ::closedir(entries);  // closes `dir` too
  return true;
}
#endif

// Compares byte by byte, taking '/' and '\' as equal, so "C:/dl/a" starts with "C:\dl". Letter
// case counts, on Windows too.
bool StartsWithFolder(std::string_view path, std::string_view dir) {
  if (path.size() < dir.size()) return false;
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  for (std::size_t i = 0; i < dir.size(); ++i) {
    if (path[i] != dir[i] && !(separator(path[i]) && separator(dir[i]))) return false;
  }
  return true;
}

bool IsPlainFolderBelow(const std::string& base, const std::string& folder) {
  std::string root = base;
  while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
  if (!StartsWithFolder(folder, root)) return false;
#ifdef _WIN32
  // `link` says whether a link may stand for the folder. The base may be one, as the user may have
  // set it up so; the levels under it may not (a reparse point on Windows, a symbolic link
  // elsewhere).
  const auto isFolder = [](const std::string& at, bool link) {
    const DWORD attributes = GetFileAttributesW(charset::Widen(at).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (link || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0);
  };
#else
  const auto isFolder = [](const std::string& at, bool link) {
    struct stat info {};
    return (link ? ::stat(at.c_str(), &info) : ::lstat(at.c_str(), &info)) == 0 && S_ISDIR(info.st_mode);
  };
#endif
  if (!isFolder(root, true)) return false;
  // Checks each level from the top down, beginning past the separator after the root. With root
  // "/dl" and folder "/dl/a/b" it tests "/dl/a", then "/dl/a/b". A folder equal to the root skips
  // the loop and passes.
  for (std::size_t at = root.size() + 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/' && folder[at] != '\\') continue;
    if (!isFolder(folder.substr(0, at), false)) return false;
  }
  return true;
}

bool IsLoopback(const std::string& rpc) {
  std::string_view rest = rpc;
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (rest.substr(0, scheme.size()) == scheme) rest.remove_prefix(scheme.size());
  }
  // Cuts off "user:password@", but only where the '@' comes before the first '/', since one in the
  // path is no part of the host. With no '/' at all, find gives npos and the test still holds.
  if (const std::size_t at = rest.find('@'); at != std::string_view::npos && at < rest.find('/')) {
    rest.remove_prefix(at + 1);
  }
  // The brackets must be followed by the end, a port or a path, so that a longer host that merely
  // begins this way is not taken.
  if (rest.substr(0, 5) == "[::1]") return rest.size() == 5 || rest[5] == ':' || rest[5] == '/';
  const std::string_view host = rest.substr(0, rest.find_first_of(":/"));
  if (host == "localhost") return true;
  if (host.substr(0, 4) != "127.") return false;
  int dots = 0;
  for (const char c : host) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

bool IsRegularFile(const std::string& path) {
#ifdef _WIN32
  // A path of this computer's: a drive's or a share's (an aria2 elsewhere
  // behind the loopback, as Wine's host's, names paths of its own).
  const bool ours = (path.size() > 2 && path[1] == ':') || path.rfind("\\\\", 0) == 0 || path.rfind("//", 0) == 0;
  if (!ours) return true;
  const DWORD attributes = GetFileAttributesW(charset::Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
#else
  struct stat info {};
  // stat follows links, so a link to a regular file counts; a folder, a pipe or a device does not.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
#endif
}

// Gives two digits for each byte, so a count of 16 makes 32 characters. An empty result means the
// generator failed, or gave fewer bytes than asked, and callers must check for it before using the
// text as a secret or a name.
std::string RandomHex(std::size_t count) {
  std::vector<unsigned char> bytes(count);
#ifdef _WIN32
  // The system's generator as ADVAPI32 gives it (RtlGenRandom), which the
  // program links already.
  if (!RtlGenRandom(bytes.data(), static_cast<ULONG>(count))) return {};
#else
  if (getrandom(bytes.data(), count, 0) != static_cast<ssize_t>(count)) return {};
#endif
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // The high half of the byte comes first: 0xA7 becomes "a7".
  for (const unsigned char b : bytes) hex += {kHex[b >> 4], kHex[b & 15]};
  return hex;
}

bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 text, would be
    // negative there and pass for control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace quenlow::downloader
