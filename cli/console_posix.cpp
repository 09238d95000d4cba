#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cli/io.h"

namespace quenlow::cli {
namespace {

class FdInput final : public Input {
 public:
  explicit FdInput(int fd, bool owned = false) : fd_(fd), owned_(owned) {
    struct stat status {};
    seekable_ = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  }
  ~FdInput() override {
    if (owned_) close(fd_);
  }
  FdInput(const FdInput&) = delete;
  FdInput& operator=(const FdInput&) = delete;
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
  bool owned_;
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
std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::unique_ptr<Input> OpenInputFile(const std::string& name, Text& error) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = Text::SystemError(errno);
    return nullptr;
  }
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    close(fd);
    error = Text::SystemError(EISDIR);
    return nullptr;
  }
  return std::make_unique<FdInput>(fd, true);
}

// In $TMPDIR, as the user asks (the C library's tmpfile() takes /tmp
// whatever it says), else /tmp; gone from the folder at once.
std::FILE* OpenSpillFile() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/quenlow-cli-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return nullptr;
  unlink(path.c_str());
  std::FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

}  // namespace quenlow::cli
