#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/io.h"

namespace quenlow::cli {
namespace {

class FdInput final : public Input {
 public:
  explicit FdInput(int fd) : fd_(fd) {
    struct stat status {};
    seekable_ = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  }
  std::int64_t Tell() override { return seekable_ ? lseek(fd_, 0, SEEK_CUR) : -1; }
  bool Seek(std::int64_t offset) override {
    return seekable_ && lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == offset;
  }
  std::ptrdiff_t Read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = read(fd_, buffer, size);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }

 private:
  int fd_;
  bool seekable_ = false;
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
