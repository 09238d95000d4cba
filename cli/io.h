// Raw byte I/O for quenlow-cli: large reads and writes, no stream library on
// the data's path. The process's own streams and in-memory ones for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "messages/messages.h"

namespace quenlow::cli {

// Messages are the core's, shared with the page and the extension.
using messages::Localized;
using messages::Text;

class Input {
 public:
  virtual ~Input() = default;
  // Up to `size` bytes into `buffer`: how many, 0 at the end, -1 on an error.
  virtual std::ptrdiff_t Read(char* buffer, std::size_t size) = 0;
  // The same, where `*data` says where the bytes are: in `buffer`, or in the
  // input's own memory (a file read ahead) until the next call.
  virtual std::ptrdiff_t View(char* buffer, std::size_t size, const char** data) {
    *data = buffer;
    return Read(buffer, size);
  }
  // Where the next Read starts, or -1 when the input cannot be read again (a
  // pipe, a terminal).
  virtual std::int64_t Tell() { return -1; }
  // Reads on from `offset`; false when it cannot.
  virtual bool Seek(std::int64_t) { return false; }
};

class Output {
 public:
  virtual ~Output() = default;
  // All of `bytes`, or false.
  virtual bool Write(std::string_view bytes) = 0;
  // Text for people (--help), in the locale's character set, or UTF-8 on
  // Windows, where a console shows it as UTF-16.
  virtual bool WriteText(std::string_view text) { return Write(text); }
  // Whether it is a terminal that takes ANSI cursor movements, where
  // progress may be redrawn in place.
  virtual bool terminal() const { return false; }
};

class StringInput final : public Input {
 public:
  explicit StringInput(std::string text, std::size_t piece = std::string::npos)
      : text_(std::move(text)), piece_(piece) {}
  std::ptrdiff_t Read(char* buffer, std::size_t size) override;
  std::int64_t Tell() override { return seekable ? static_cast<std::int64_t>(at_) : -1; }
  bool Seek(std::int64_t offset) override {
    if (!seekable || offset < 0 || static_cast<std::size_t>(offset) > text_.size()) return false;
    at_ = static_cast<std::size_t>(offset);
    return true;
  }
  bool seekable = false;  // as a file is; a pipe is not

 private:
  std::string text_;
  std::size_t at_ = 0, piece_;  // piece: at most this much per read
};

class StringOutput final : public Output {
 public:
  bool Write(std::string_view bytes) override {
    if (failing) return false;
    text.append(bytes);
    return true;
  }
  std::string text;
  bool failing = false;
};

// Reads and writes go in blocks of this size.
inline constexpr std::size_t Block = std::size_t{1} << 20;

// Room for a block read, starting on a cache line: the kernel copies a
// file's pages there four times as fast as to the 16 bytes malloc aligns a
// block to (1 MiB blocks from the page cache: 10 against 2.4 GB/s).
class ReadBuffer {
 public:
  ReadBuffer() : data_(static_cast<char*>(::operator new[](Block, kAlignment))) {}  // not zeroed: read into at once
  ~ReadBuffer() { ::operator delete[](data_, kAlignment); }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  char* data() { return data_; }
  static constexpr std::size_t size() { return Block; }

 private:
  static constexpr std::align_val_t kAlignment{64};
  char* data_;
};

// Collects writes into large blocks; remembers a failure instead of going on.
class BufferedOutput {
 public:
  explicit BufferedOutput(Output& out);
  void Write(std::string_view bytes);
  void Put(char c) { Write(std::string_view(&c, 1)); }
  void Flush();
  bool failed() const { return failed_; }

 private:
  Output& out_;
  std::string buffer_;
  bool failed_ = false;
};

// The process's standard input, output and error. Records are bytes (no
// newline translation); messages on error are UTF-8, shown right on a
// terminal or a Windows console.
std::unique_ptr<Input> StandardInput();
std::unique_ptr<Output> StandardOutput();
std::unique_ptr<Output> StandardError();

// The program's arguments, without its name. On Windows they are UTF-8, from
// the wide command line (the ANSI one cannot hold every name or address).
std::vector<std::string> Arguments(int argc, char** argv);

// The file `name` to read (a name as the command line gives it); null with
// `error` set to why when it cannot be opened.
std::unique_ptr<Input> OpenInputFile(const std::string& name, Text& error);

// A temporary file, gone when closed; null with errno set when none can be made.
std::FILE* OpenSpillFile();

}  // namespace quenlow::cli
