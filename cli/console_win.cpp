#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>

#include "cli/console.h"

namespace quenlow::cli {
namespace {

// Writes UTF-8 messages to a console as UTF-16, whatever its code page; a line
// at a time, so no character is split.
class ConsoleBuffer final : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    line_ += static_cast<char>(c);
    if (c == '\n') sync();
    return c;
  }
  int sync() override {
    if (line_.empty()) return 0;
    const int size = static_cast<int>(line_.size());
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, line_.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line_.data(), size, wide.data(), static_cast<int>(wide.size()));
    DWORD written = 0;
    WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    line_.clear();
    return 0;
  }

 private:
  HANDLE console_;
  std::string line_;
};

}  // namespace

void PrepareStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(error, &mode)) {
    static ConsoleBuffer buffer(error);
    std::cerr.rdbuf(&buffer);
  }
}

}  // namespace quenlow::cli
