#include "downloader/settings.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#include <dpapi.h>
#include <shlobj.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "codec/base_x_codec.h"

namespace quenlow::downloader {
namespace {

using nlohmann::json;

bool ReadWhole(const std::filesystem::path& file, std::string& bytes, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error != nullptr) *error = std::strerror(errno);
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  bytes = all.str();
  return true;
}

#ifdef _WIN32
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
#endif

}  // namespace

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path SettingsFile() {
#ifdef _WIN32
  PWSTR folder = nullptr;
  std::filesystem::path path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder))) path = folder;
  CoTaskMemFree(folder);
  return path / L"Quenlow" / L"aria2.json";
#else
  std::filesystem::path base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::filesystem::path(home) / ".config";
  } else {
    base = ".config";
  }
  return base / "quenlow" / "aria2.json";
#endif
}

Aria2Settings LoadSettings(const std::filesystem::path& file, std::string* error) {
  Aria2Settings settings;
  std::error_code missing;
  if (!std::filesystem::exists(file, missing)) return settings;
  std::string bytes;
  if (!ReadWhole(file, bytes, error)) return settings;
  const json stored = json::parse(bytes, nullptr, false);
  if (stored.is_discarded() || !stored.is_object()) {
    if (error != nullptr) *error = "not a settings file (JSON)";
    return settings;
  }
  const auto text = [&](const char* key, std::string& to) {
    if (const auto it = stored.find(key); it != stored.end() && it->is_string()) to = it->get<std::string>();
  };
  text("rpc", settings.rpc);
  text("dir", settings.dir);
#ifdef _WIN32
  std::string sealed;
  text("sealedSecret", sealed);
  if (!sealed.empty()) settings.secret = Open(sealed);
#else
  text("secret", settings.secret);
#endif
  return settings;
}

std::string SaveSettings(const std::filesystem::path& file, const Aria2Settings& settings) {
  json stored = {{"rpc", settings.rpc}, {"dir", settings.dir}};
#ifdef _WIN32
  if (!settings.secret.empty()) {
    const std::string sealed = Seal(settings.secret);
    if (sealed.empty()) return "the secret could not be sealed for this user";
    stored["sealedSecret"] = sealed;
  }
#else
  stored["secret"] = settings.secret;
#endif
  const std::string bytes = stored.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  std::error_code failed;
  std::filesystem::create_directories(file.parent_path(), failed);
  if (failed) return failed.message();
  std::filesystem::path temporary = file;
  temporary += ".new";
#ifdef _WIN32
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
      return std::strerror(errno);
    }
  }
  if (!MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) return "cannot replace the file";
#else
  ::chmod(file.parent_path().c_str(), 0700);
  // Made for the user alone before a byte of the secret is in it.
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::strerror(errno);
  ::fchmod(fd, 0600);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(temporary.c_str());
      return why;
    }
    written += static_cast<std::size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!synced || !closed || ::rename(temporary.c_str(), file.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temporary.c_str());
    return why;
  }
#endif
  return {};
}

std::string ReadSecretFile(const std::filesystem::path& file, std::string* error) {
  std::string bytes;
  if (!ReadWhole(file, bytes, error)) return {};
  bytes = bytes.substr(0, bytes.find_first_of("\r\n"));
  return bytes;
}

}  // namespace quenlow::downloader
