#include <errno.h>
#include <unistd.h>

#include "cli/io.h"

namespace quenlow::cli {
namespace {

class FdInput final : public Input {
 public:
  explicit FdInput(int fd) : fd_(fd) {}
  std::ptrdiff_t Read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = read(fd_, buffer, size);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }

 private:
  int fd_;
};

class FdOutput final : public Output {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  bool Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<Input> StandardInput() { return std::make_unique<FdInput>(0); }
std::unique_ptr<Output> StandardOutput() { return std::make_unique<FdOutput>(1); }
std::unique_ptr<Output> StandardError() { return std::make_unique<FdOutput>(2); }
std::FILE* OpenSpillFile() { return std::tmpfile(); }

}  // namespace quenlow::cli
