#include "downloader/settings.h"


#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <dpapi.h>
#include <shlobj.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "codec/base_x_codec.h"
#include "downloader/json_text.h"
#include "downloader/local_trust.h"
#ifdef _WIN32
#include "conversion/utf16_win.h"
#endif

namespace quenlow::downloader {
namespace {

#ifdef _WIN32
using charset::Narrow;
using charset::Widen;
#endif

// The most a settings file or a secret file may hold: a few lines.
constexpr std::size_t kLongestSettings = 64 * 1024;
constexpr std::size_t kLongestSecret = 4096;

std::string NotAFile() { return "not a regular file"; }
std::string TooLong(std::size_t most) { return "longer than " + std::to_string(most) + " bytes"; }

// The folder part of `file`, and whether there is one.
std::string FolderOf(const std::string& file) {
  const std::size_t slash = file.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

#ifdef _WIN32


std::string ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string said = text != nullptr ? Narrow(text) : "error " + std::to_string(error);
  LocalFree(text);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
  return said;
}

// The file's bytes; false, with why, when it cannot be read: it is no file on
// a disk (a pipe, a device) or holds more than `most` bytes. `missing`
// tells that it does not exist. (Only the user's own account can write in
// its AppData.)
bool ReadWhole(const std::string& file, std::size_t most, std::string& bytes, std::string* error,
               bool* missing = nullptr, bool = false) {
  const HANDLE handle = CreateFileW(Widen(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD why = GetLastError();
    if (missing != nullptr) *missing = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND;
    if (error != nullptr) *error = ErrorText(why);
    return false;
  }
  LARGE_INTEGER size{};
  const bool onDisk = GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size);
  if (!onDisk || static_cast<unsigned long long>(size.QuadPart) > most) {
    CloseHandle(handle);
    if (error != nullptr) *error = !onDisk ? NotAFile() : TooLong(most);
    return false;
  }
  char chunk[4096];
  DWORD n = 0;
  while (bytes.size() <= most && ReadFile(handle, chunk, sizeof(chunk), &n, nullptr) && n > 0) bytes.append(chunk, n);
  CloseHandle(handle);
  if (bytes.size() > most) {
    if (error != nullptr) *error = TooLong(most);
    return false;
  }
  return true;
}

// The secret sealed to this user by DPAPI, in Base64; the Base64 opened.
std::string Seal(const std::string& secret) {
  DATA_BLOB in{static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"Quenlow aria2 secret", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return {};
  }
  std::string sealed = codec::EncodeBase64String(std::string_view(reinterpret_cast<char*>(out.pbData), out.cbData));
  LocalFree(out.pbData);
  return sealed;
}

std::string Open(const std::string& sealed) {
  const std::string bytes = codec::DecodeBase64String(sealed);
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
  std::string secret(reinterpret_cast<char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return secret;
}

std::string WriteWhole(const std::string& file, const std::string& bytes) {
  const std::string folder = FolderOf(file);
  if (!folder.empty()) {
    const int made = SHCreateDirectoryExW(nullptr, Widen(folder).c_str(), nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) return ErrorText(made);
  }
  const std::wstring temporary = Widen(file + ".new");
  const HANDLE handle =
      CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ErrorText(GetLastError());
  DWORD written = 0;
  const bool ok = WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size() && FlushFileBuffers(handle);
  const DWORD why = GetLastError();
  CloseHandle(handle);
  if (!ok || !MoveFileExW(temporary.c_str(), Widen(file).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const std::string said = ErrorText(ok ? GetLastError() : why);
    DeleteFileW(temporary.c_str());
    return said;
  }
  return {};
}
#else
// The file's bytes; false, with why, when it cannot be read: it is no
// regular file (a FIFO would block, a device never end), holds more than
// `most` bytes, or, where `own`, belongs to another user (who could choose
// where the secret goes). `missing` tells that it does not exist.
bool ReadWhole(const std::string& file, std::size_t most, std::string& bytes, std::string* error,
               bool* missing = nullptr, bool own = false) {
  // Not blocking: opening a FIFO would wait for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (missing != nullptr) *missing = errno == ENOENT;
    if (error != nullptr) *error = std::strerror(errno);
    return false;
  }
  struct stat info {};
  std::string why;
  if (::fstat(fd, &info) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    why = NotAFile();
  } else if (own && info.st_uid != ::geteuid()) {
    why = "the file belongs to another user";
  } else if (static_cast<unsigned long long>(info.st_size) > most) {
    why = TooLong(most);
  }
  char chunk[4096];
  while (why.empty()) {
    const ssize_t n = ::read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = std::strerror(errno);
    if (n <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (bytes.size() > most) why = TooLong(most);  // it grew while read
  }
  ::close(fd);
  if (!why.empty()) {
    bytes.clear();
    if (error != nullptr) *error = why;
    return false;
  }
  return true;
}

// Makes `folder` and those above it that are missing; the last one, the
// settings' own, for the user alone.
bool MakeFolders(const std::string& folder) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), at == folder.size() ? 0700 : 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string WriteWhole(const std::string& file, const std::string& bytes) {
  const std::string folder = FolderOf(file);
  if (!folder.empty()) {
    if (!MakeFolders(folder)) return std::strerror(errno);
    ::chmod(folder.c_str(), 0700);
  }
  // Made for the user alone before a byte of the secret is in it.
  const std::string temporary = file + ".new";
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::strerror(errno);
  ::fchmod(fd, 0600);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool whole = written == bytes.size();
  const int writeError = errno;
  const bool synced = whole && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!whole || !synced || !closed || ::rename(temporary.c_str(), file.c_str()) != 0) {
    const std::string why = std::strerror(whole ? errno : writeError);
    ::unlink(temporary.c_str());
    return why;
  }
  return {};
}

// The user's home as the password database gives it; empty where it gives none.
std::string HomeFromPasswordDatabase() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (std::size_t{1} << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  return found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/' ? found->pw_dir : "";
}
#endif

}  // namespace

std::string SettingsFile() {
#ifdef _WIN32
  // The roaming AppData, by its CSIDL: the folder's GUID would bring a table
  // of every known GUID into the program.
  wchar_t folder[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
  return Narrow(folder) + "\\Quenlow\\aria2.json";
#else
  std::string base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.config";
  } else {
    // Never the current folder: another user may have made it.
    const std::string own = HomeFromPasswordDatabase();
    if (own.empty()) return {};
    base = own + "/.config";
  }
  return base + "/quenlow/aria2.json";
#endif
}

Aria2Settings LoadSettings(const std::string& file, std::string* error) {
  Aria2Settings settings;
  std::string bytes;
  bool missing = false;
  if (file.empty()) {
    if (error != nullptr) *error = "no home folder for this user";
    return settings;
  }
  if (!ReadWhole(file, kLongestSettings, bytes, error, &missing, true)) {
    if (missing && error != nullptr) error->clear();  // no settings yet: the defaults
    return settings;
  }
  const JsonPaths stored = ReadJson(bytes, {{"rpc", "dir", "secret", "sealedSecret", "aria2c"}, 1, kLongestSettings});
  if (!stored.valid || stored.Object("") == nullptr) {
    if (error != nullptr) *error = "not a settings file (JSON)";
    return settings;
  }
  const auto text = [&](const char* key, std::string& to) {
    if (const std::string* value = stored.String(key)) to = *value;
  };
  text("rpc", settings.rpc);
  text("dir", settings.dir);
  text("aria2c", settings.aria2c);
#ifdef _WIN32
  std::string sealed;
  text("sealedSecret", sealed);
  if (!sealed.empty()) settings.secret = Open(sealed);
#else
  text("secret", settings.secret);
#endif
  return settings;
}

std::string SaveSettings(const std::string& file, const Aria2Settings& settings) {
  if (file.empty()) return "no home folder for this user";
  for (const std::string* path : {&settings.dir, &settings.aria2c}) {
    if (HasControlCharacter(*path)) return "a folder or program with a line break or another control character";
  }
  std::string stored = "{\n  \"rpc\": ";
  AppendJsonString(stored, settings.rpc);
  stored += ",\n  \"dir\": ";
  AppendJsonString(stored, settings.dir);
  if (!settings.aria2c.empty()) {
    stored += ",\n  \"aria2c\": ";
    AppendJsonString(stored, settings.aria2c);
  }
#ifdef _WIN32
  // Sealed to this user: what is copied off the computer does not open.
  if (!settings.secret.empty()) {
    const std::string sealed = Seal(settings.secret);
    if (sealed.empty()) return "the secret could not be sealed for this user";
    stored += ",\n  \"sealedSecret\": ";
    AppendJsonString(stored, sealed);
  }
#else
  stored += ",\n  \"secret\": ";
  AppendJsonString(stored, settings.secret);
#endif
  return WriteWhole(file, stored + "\n}\n");
}

std::string ReadSecretFile(const std::string& file, std::string* error) {
  std::string bytes;
  std::string why;
  if (!ReadWhole(file, kLongestSecret, bytes, &why)) {
    if (error != nullptr) *error = why;
    return {};
  }
  bytes = bytes.substr(0, bytes.find_first_of("\r\n"));
  // An empty secret would send no token at all, and aria2 would refuse
  // every call for a reason the user could not see.
  if (bytes.empty() && error != nullptr) *error = "its first line is empty: no secret";
  return bytes;
}

bool ReadOwnFile(const std::string& file, std::size_t most, std::string& bytes, std::string* error, bool* missing) {
  return ReadWhole(file, most, bytes, error, missing, true);
}

std::string WriteOwnFile(const std::string& file, const std::string& bytes) { return WriteWhole(file, bytes); }

#ifndef _WIN32
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  return HomeFromPasswordDatabase();
}
#endif

bool MakeOwnFolder(const std::string& folder) {
#ifdef _WIN32
  const int made = SHCreateDirectoryExW(nullptr, Widen(folder).c_str(), nullptr);
  return made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS || made == ERROR_FILE_EXISTS;
#else
  struct stat info {};
  return MakeFolders(folder) && ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && ::chmod(folder.c_str(), 0700) == 0;
#endif
}

}  // namespace quenlow::downloader
