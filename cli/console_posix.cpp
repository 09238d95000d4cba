#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/address_store.h"
#include "cli/io.h"

namespace quenlow::cli {
namespace {

// A regular file read ahead on a thread of its own, a block at a time into
// two buffers, so that copying the next block out of the page cache overlaps
// the work on this one: for a large link that copy costs as much as all the
// rest, and a large link is read twice.
class ReadAhead {
 public:
  struct Chunk {
    const char* data = nullptr;
    std::int64_t offset = 0;
    std::ptrdiff_t size = 0;  // 0 at the end, -1 on an error (in `error`)
    int error = 0;
  };

  ReadAhead(int fd, std::int64_t offset) : fd_(fd), next_(offset) {
    thread_ = std::thread([this] { Run(); });
  }
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The block that starts at `offset`, which stays until the next call. An
  // offset other than the one that follows the last block starts afresh there.
  Chunk Get(std::int64_t offset) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (held_ != nullptr) held_->state = State::Empty;
    held_ = nullptr;
    for (;;) {
      Slot* first = nullptr;
      for (Slot& slot : slots_) {
        if (slot.state == State::Full && (first == nullptr || slot.block.offset < first->block.offset)) first = &slot;
      }
      if (first != nullptr && first->block.offset == offset) {
        held_ = first;
        changed_.notify_all();
        return first->block;
      }
      // Past the end the thread waits for a seek: asked there again, it reads again.
      const bool coming = (next_ == offset && !ended_) ||
                          std::any_of(slots_.begin(), slots_.end(), [&](const Slot& slot) {
                            return slot.state == State::Filling && slot.block.offset == offset;
                          });
      if (first != nullptr || !coming) {
        // Elsewhere: what was read ahead is of no use.
        ++generation_;
        for (Slot& slot : slots_) {
          if (slot.state == State::Full) slot.state = State::Empty;
        }
        next_ = offset;
        ended_ = false;
        changed_.notify_all();
      }
      changed_.wait(lock);
    }
  }

 private:
  enum class State { Empty, Filling, Full };
  struct Slot {
    ReadBuffer data;
    State state = State::Empty;
    Chunk block;
  };

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      Slot* empty = nullptr;
      changed_.wait(lock, [&] {
        if (stop_) return true;
        if (ended_) return false;
        for (Slot& slot : slots_) {
          if (slot.state == State::Empty) empty = &slot;
        }
        return empty != nullptr;
      });
      if (stop_) return;
      const std::uint64_t generation = generation_;
      const std::int64_t offset = next_;
      empty->state = State::Filling;
      empty->block.offset = offset;
      lock.unlock();
      ssize_t n;
      do {
        n = pread(fd_, empty->data.data(), ReadBuffer::size(), static_cast<off_t>(offset));
      } while (n < 0 && errno == EINTR);
      const int error = n < 0 ? errno : 0;
      lock.lock();
      if (generation != generation_) {
        empty->state = State::Empty;  // a seek made it useless
        continue;
      }
      empty->block = {empty->data.data(), offset, static_cast<std::ptrdiff_t>(n < 0 ? -1 : n), error};
      empty->state = State::Full;
      if (n > 0) {
        next_ = offset + n;
      } else {
        ended_ = true;  // the end, or an error: nothing more until a seek
      }
      changed_.notify_all();
    }
  }

  const int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<Slot, 2> slots_;
  Slot* held_ = nullptr;
  std::int64_t next_;
  std::uint64_t generation_ = 0;
  bool ended_ = false, stop_ = false;
  std::thread thread_;
};

class FdInput final : public Input {
 public:
  explicit FdInput(int fd, bool owned = false) : fd_(fd), owned_(owned) {
    struct stat status {};
    seekable_ = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (seekable_) {
      position_ = lseek(fd, 0, SEEK_CUR);
      seekable_ = position_ >= 0;
      // Only a large file is worth a thread: one that may hold an address too
      // large to hold, which is read twice.
      large_ = status.st_size - position_ > static_cast<off_t>(HeldInMemory);
    }
  }
  ~FdInput() override {
    ahead_.reset();
    // Where reading stopped, for whoever shares the descriptor.
    if (seekable_) lseek(fd_, static_cast<off_t>(position_), SEEK_SET);
    if (owned_) close(fd_);
  }
  FdInput(const FdInput&) = delete;
  FdInput& operator=(const FdInput&) = delete;
  std::int64_t Tell() override { return seekable_ ? position_ : -1; }
  bool Seek(std::int64_t offset) override {
    if (!seekable_ || offset < 0) return false;
    position_ = offset;
    return true;
  }
  std::ptrdiff_t Read(char* buffer, std::size_t size) override {
    const char* data = nullptr;
    const std::ptrdiff_t n = View(buffer, size, &data);
    if (n > 0 && data != buffer) std::memcpy(buffer, data, static_cast<std::size_t>(n));
    return n;
  }
  std::ptrdiff_t View(char* buffer, std::size_t size, const char** data) override {
    *data = buffer;
    if (!seekable_) {
      for (;;) {
        const ssize_t n = read(fd_, buffer, size);
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
      }
    }
    if (!large_) {
      for (;;) {
        const ssize_t n = pread(fd_, buffer, size, static_cast<off_t>(position_));
        if (n >= 0) {
          position_ += n;
          return n;
        }
        if (errno != EINTR) return -1;
      }
    }
    if (!ahead_) ahead_ = std::make_unique<ReadAhead>(fd_, position_);
    if (!(block_.size > 0 && position_ >= block_.offset && position_ < block_.offset + block_.size)) {
      block_ = ahead_->Get(position_);
      if (block_.size <= 0) {
        errno = block_.error;
        return block_.size;
      }
    }
    const auto at = static_cast<std::size_t>(position_ - block_.offset);
    const std::size_t n = std::min(size, static_cast<std::size_t>(block_.size) - at);
    *data = block_.data + at;
    position_ += static_cast<std::int64_t>(n);
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  int fd_;
  bool owned_;
  bool seekable_ = false, large_ = false;
  std::int64_t position_ = 0;  // a regular file is read at this offset
  std::unique_ptr<ReadAhead> ahead_;
  ReadAhead::Chunk block_;     // the block read ahead that reads are taken from
};

class FdOutput final : public Output {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  bool terminal() const override {
    const char* term = std::getenv("TERM");
    return isatty(fd_) == 1 && term != nullptr && std::string_view(term) != "dumb";
  }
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
