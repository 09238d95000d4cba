#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "cli/io.h"
#include "conversion/utf16_win.h"

namespace quenlow::cli {
namespace {

class HandleInput final : public Input {
 public:
  explicit HandleInput(HANDLE handle, bool owned = false)
      : handle_(handle), owned_(owned), seekable_(GetFileType(handle) == FILE_TYPE_DISK) {}
  ~HandleInput() override {
    if (owned_) CloseHandle(handle_);
  }
  HandleInput(const HandleInput&) = delete;
  HandleInput& operator=(const HandleInput&) = delete;
  std::int64_t Tell() override {
    LARGE_INTEGER zero{}, at{};
    return seekable_ && SetFilePointerEx(handle_, zero, &at, FILE_CURRENT) ? at.QuadPart : -1;
  }
  bool Seek(std::int64_t offset) override {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return seekable_ && SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN);
  }
  std::ptrdiff_t Read(char* buffer, std::size_t size) override {
    DWORD read = 0;
    const DWORD want = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
    if (ReadFile(handle_, buffer, want, &read, nullptr)) return static_cast<std::ptrdiff_t>(read);
    // A pipe whose writer has gone is the input's end, not an error.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }

 private:
  HANDLE handle_;
  bool owned_;
  bool seekable_;
};

// The system's text for an error code, as UTF-8.
std::string ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 ? charset::Narrow(std::wstring_view(text, n)) : std::string();
  LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
  return out.empty() ? "error " + std::to_string(code) : out;
}

class HandleOutput final : public Output {
 public:
  // Messages are UTF-8 and shown as such on a console; records are the
  // address's bytes, which a console shows in its own code page.
  HandleOutput(HANDLE handle, bool messages) : handle_(handle) {
    DWORD mode = 0;
    console_ = messages && GetConsoleMode(handle, &mode) != 0;
  }
  bool WriteText(std::string_view text) override {
    DWORD mode = 0;
    return GetConsoleMode(handle_, &mode) != 0 ? ToConsole(text) : Write(text);
  }
  bool Write(std::string_view bytes) override {
    if (console_) return ToConsole(bytes);
    while (!bytes.empty()) {
      DWORD written = 0;
      const DWORD want = static_cast<DWORD>(bytes.size() < (1u << 30) ? bytes.size() : (1u << 30));
      if (!WriteFile(handle_, bytes.data(), want, &written, nullptr)) return false;
      bytes.remove_prefix(written);
    }
    return true;
  }

 private:
  // UTF-8 shown as UTF-16, whatever the console's code page.
  bool ToConsole(std::string_view bytes) {
    if (bytes.empty()) return true;
    const std::wstring wide = charset::Widen(bytes);
    DWORD written = 0;
    return WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
  }

  HANDLE handle_;
  bool console_ = false;
};

}  // namespace

std::unique_ptr<Input> StandardInput() { return std::make_unique<HandleInput>(GetStdHandle(STD_INPUT_HANDLE)); }
std::unique_ptr<Output> StandardOutput() {
  return std::make_unique<HandleOutput>(GetStdHandle(STD_OUTPUT_HANDLE), false);
}
std::unique_ptr<Output> StandardError() {
  return std::make_unique<HandleOutput>(GetStdHandle(STD_ERROR_HANDLE), true);
}

std::vector<std::string> Arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide != nullptr && i < count; ++i) {
    args.push_back(charset::Narrow(wide[i]));
  }
  LocalFree(wide);
  return args;
}

std::unique_ptr<Input> OpenInputFile(const std::string& name, Text& error) {
  // Names are UTF-8, as Arguments gives them.
  const std::wstring wide = charset::Widen(name);
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = Text::Verbatim(ErrorText(GetLastError()));
    return nullptr;
  }
  return std::make_unique<HandleInput>(handle, true);
}

std::FILE* OpenSpillFile() {
  // The C library's tmpfile() writes to the drive's root, which a user may not
  // write to; the user's temporary folder, deleted on close, instead.
  wchar_t folder[MAX_PATH + 1], path[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"qln", 0, path) == 0) {
    return nullptr;
  }
  return _wfopen(path, L"w+bD");
}

}  // namespace quenlow::cli
