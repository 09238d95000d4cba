#include "cli/cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "conversion/display.h"
#include "conversion/link_conversion.h"
#include "links/record_stream.h"

#ifndef QUENLOW_VERSION
#define QUENLOW_VERSION "0"
#endif

namespace quenlow::cli {
namespace {

constexpr std::string_view kUsage =
    "Usage: quenlow-cli [OPTION]... [LINK]...\n"
    "Convert Flashget links (\"Flashget://\" followed by Base64) to the addresses\n"
    "they carry. Each LINK is converted; with none, each line of standard input.\n"
    "\n"
    "  -d, --display   write the shortened form the window shows, not the full address\n"
    "  -z, --null      records on standard input and output end with NUL, not newline\n"
    "  -h, --help      show this help and exit\n"
    "  -V, --version   show the version and exit\n"
    "\n"
    "One record is written for each one read, in order; a rejected link writes an\n"
    "empty record and is reported on standard error. Records of any size stream\n"
    "through; an address too large to hold in memory waits in a temporary file\n"
    "until it is known to be whole.\n"
    "Exit status: 0 if every link converted, 1 if any did not, 2 on a usage error.\n";

// The rejection message as UTF-8, for terminals; the window shows the same text.
constexpr std::string_view kRejectionUtf8 = "链接不合法，应该为“Flashget://”形式";

constexpr std::size_t kBlock = std::size_t{1} << 20;  // reads and writes
// An address is held in memory up to this size; a larger one goes to a
// temporary file until its end shows whether it may be written.
constexpr std::size_t kHeldInMemory = std::size_t{16} << 20;
constexpr std::uint64_t kNone = UINT64_MAX;

struct Options {
  bool display = false;
  bool null = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> links;  // none: read standard input

  char separator() const { return null ? '\0' : '\n'; }
};

// Returns an error text, or empty when `args` parse.
std::string Parse(const std::vector<std::string>& args, Options& options) {
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.links.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--display") {
      options.display = true;
    } else if (arg == "--null") {
      options.null = true;
    } else if (arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg[1] == '-') {
      return "unknown option '" + arg + "'";
    } else {
      for (const char c : std::string_view(arg).substr(1)) {
        switch (c) {
          case 'd': options.display = true; break;
          case 'z': options.null = true; break;
          case 'h': options.help = true; break;
          case 'V': options.version = true; break;
          default: return std::string("unknown option '-") + c + "'";
        }
      }
    }
  }
  return {};
}

// Collects writes into large blocks; remembers a failure instead of going on.
class BufferedOutput {
 public:
  explicit BufferedOutput(Output& out) : out_(out) { buffer_.reserve(kBlock); }
  void Write(std::string_view bytes) {
    if (failed_) return;
    if (buffer_.size() + bytes.size() > kBlock) Flush();
    if (bytes.size() >= kBlock) {
      failed_ = failed_ || !out_.Write(bytes);
    } else {
      buffer_.append(bytes);
    }
  }
  void Put(char c) { Write(std::string_view(&c, 1)); }
  void Flush() {
    if (!failed_ && !buffer_.empty()) failed_ = !out_.Write(buffer_);
    buffer_.clear();
  }
  bool failed() const { return failed_; }

 private:
  Output& out_;
  std::string buffer_;
  bool failed_ = false;
};

bool Seek(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// One record's address: in memory while small, in a temporary file when
// large. It notes where the record separator first and last occurs, so that
// the end of the record tells whether what would be written holds one.
class AddressStore final : public links::AddressSink {
 public:
  explicit AddressStore(char separator) : separator_(separator) {}
  ~AddressStore() override { CloseSpill(); }

  // `rereadable`: the record can be read again from the input, so a large
  // address need not be kept: it is measured, and written on a second pass.
  void Reset(bool rereadable) {
    memory_.clear();  // keeps its capacity: no allocation per record
    CloseSpill();
    length_ = 0;
    first_ = last_ = kNone;
    error_.clear();
    rereadable_ = rereadable;
    measuring_ = false;
  }

  void Append(std::string_view bytes) override {
    if (bytes.empty() || !error_.empty()) return;
    if (const void* hit = std::memchr(bytes.data(), separator_, bytes.size())) {
      if (first_ == kNone) first_ = length_ + static_cast<std::uint64_t>(static_cast<const char*>(hit) - bytes.data());
      std::size_t at = bytes.size();
      while (bytes[at - 1] != separator_) --at;
      last_ = length_ + at - 1;
    }
    length_ += bytes.size();
    if (measuring_) return;
    if (spill_ == nullptr && memory_.size() + bytes.size() <= kHeldInMemory) {
      memory_.append(bytes);
      return;
    }
    if (rereadable_) {
      measuring_ = true;
      memory_.clear();
      return;
    }
    if (spill_ == nullptr) {
      spill_ = OpenSpillFile();
      if (spill_ == nullptr) {
        error_ = std::string("no temporary file for a large address: ") + std::strerror(errno);
        return;
      }
      SpillWrite(memory_);
      memory_.clear();
    }
    SpillWrite(bytes);
  }

  struct Written {
    std::string why;     // not empty: only the separator was written, for this reason
    bool replay = false;  // nothing written yet: the record is to be converted again
    DisplayCut cut{};    // what of the address to write then
  };

  // Writes the address, or its shortened form, and the separator; or, when
  // that would hold the separator, only the separator and the reason why.
  Written WriteTo(BufferedOutput& out, bool display) {
    std::string why = error_;
    const DisplayCut cut = display ? DisplayCutFor(length_, DisplayLimit)
                                   : DisplayCut{true, static_cast<std::size_t>(length_),
                                                static_cast<std::size_t>(length_)};
    if (why.empty() && ((first_ != kNone && first_ < cut.head) ||
                        (!cut.whole && last_ != kNone && last_ >= cut.tail))) {
      why = separator_ == '\0' ? "the address contains a NUL byte"
                               : "the address contains a line break; use -z";
    }
    if (why.empty() && measuring_) return {{}, true, cut};
    if (why.empty()) {
      why = Copy(out, 0, cut.head);
      if (why.empty() && !cut.whole) {
        out.Write(ElisionMarker);
        why = Copy(out, cut.tail, length_);
      }
    }
    out.Put(separator_);
    return {why};
  }

 private:
  void SpillWrite(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), spill_) != bytes.size()) {
      error_ = std::string("cannot write a temporary file: ") + std::strerror(errno);
    }
  }

  std::string Copy(BufferedOutput& out, std::uint64_t from, std::uint64_t to) {
    if (spill_ == nullptr) {
      out.Write(std::string_view(memory_).substr(from, to - from));
      return {};
    }
    if (std::fflush(spill_) != 0 || !Seek(spill_, from)) {
      return std::string("cannot read a temporary file: ") + std::strerror(errno);
    }
    chunk_.resize(kBlock);
    while (from < to) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kBlock));
      if (std::fread(chunk_.data(), 1, want, spill_) != want) {
        return "cannot read a temporary file back";
      }
      out.Write(std::string_view(chunk_.data(), want));
      from += want;
    }
    return {};
  }

  void CloseSpill() {
    if (spill_ != nullptr) std::fclose(spill_);
    spill_ = nullptr;
  }

  const char separator_;
  std::string memory_;
  std::FILE* spill_ = nullptr;
  std::vector<char> chunk_;
  std::uint64_t length_ = 0, first_ = kNone, last_ = kNone;
  std::string error_;
  bool rereadable_ = false, measuring_ = false;
};

// The second pass over a large record: the address's bytes go straight to the
// output, those of the shortened form only when it is asked for.
class RangeWriter final : public links::AddressSink {
 public:
  RangeWriter(BufferedOutput& out, DisplayCut cut) : out_(out), cut_(cut) {}
  void Append(std::string_view bytes) override {
    const std::uint64_t start = at_, end = at_ + bytes.size();
    at_ = end;
    if (start < cut_.head) out_.Write(bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(end, cut_.head) - start)));
    if (!cut_.whole && end > cut_.tail) {
      WriteMarker();
      const std::uint64_t from = std::max<std::uint64_t>(start, cut_.tail);
      out_.Write(bytes.substr(static_cast<std::size_t>(from - start)));
    }
  }
  void Finish() {
    if (!cut_.whole) WriteMarker();
  }

 private:
  void WriteMarker() {
    if (!marked_) out_.Write(ElisionMarker);
    marked_ = true;
  }
  BufferedOutput& out_;
  const DisplayCut cut_;
  std::uint64_t at_ = 0;
  bool marked_ = false;
};

class Converter {
 public:
  Converter(const Options& options, BufferedOutput& out, Output& err)
      : options_(options), out_(out), err_(err), store_(options.separator()) {}

  void Begin(bool rereadable) {
    ++number_;
    converter_.Reset();
    store_.Reset(rereadable);
  }
  void Feed(std::string_view bytes) { converter_.Feed(bytes, store_); }
  // True when the record is to be fed again, through Replay.
  bool End() {
    if (!converter_.Finish(store_)) {
      Report(kRejectionUtf8);
      out_.Put(options_.separator());
      return false;
    }
    const AddressStore::Written written = store_.WriteTo(out_, options_.display);
    if (written.replay) {
      replayCut_ = written.cut;
      return true;
    }
    if (!written.why.empty()) Report(written.why);
    return false;
  }
  void Record(std::string_view link) {
    Begin(false);
    Feed(link);
    End();
  }

  // The second pass over a record whose End asked for it: `read` gives the
  // record's bytes again, in pieces, and false when that fails.
  template <class Read>
  bool Replay(Read read) {
    converter_.Reset();
    RangeWriter writer(out_, replayCut_);
    std::string_view piece;
    bool ok = true;
    while (ok && read(piece, ok)) converter_.Feed(piece, writer);
    if (!ok) return false;
    converter_.Finish(writer);
    writer.Finish();
    out_.Put(options_.separator());
    return true;
  }

  bool failed() const { return failed_; }

 private:
  void Report(std::string_view why) {
    failed_ = true;
    const std::string line =
        "quenlow-cli: record " + std::to_string(number_) + ": " + std::string(why) + "\n";
    err_.Write(line);
  }

  const Options& options_;
  BufferedOutput& out_;
  Output& err_;
  links::RecordConverter converter_;
  AddressStore store_;
  DisplayCut replayCut_{};
  unsigned long long number_ = 0;
  bool failed_ = false;
};

// Converts the record at [from, to) of `in` again, through `buffer`.
bool Replay(Input& in, std::int64_t from, std::int64_t to, Converter& converter,
            std::vector<char>& buffer) {
  if (!in.Seek(from)) return false;
  return converter.Replay([&](std::string_view& piece, bool& ok) {
    if (from >= to) return false;
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(to - from, static_cast<std::int64_t>(buffer.size())));
    const std::ptrdiff_t n = in.Read(buffer.data(), want);
    if (n <= 0) {
      ok = false;
      return false;
    }
    piece = std::string_view(buffer.data(), static_cast<std::size_t>(n));
    from += n;
    return true;
  });
}

// Standard input's records, each fed to `converter` as it arrives. False when
// the input could not be read. From an input that can be read again (a file),
// a large record is read twice rather than held.
bool ConvertInput(Input& in, char separator, Converter& converter, const BufferedOutput& out) {
  std::vector<char> buffer(kBlock);
  std::int64_t base = in.Tell();  // where the buffer's bytes start in the input
  const bool rereadable = base >= 0;
  std::int64_t recordStart = 0;
  bool inRecord = false;
  for (;;) {
    const std::ptrdiff_t n = in.Read(buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) {
      // The last record needs no separator.
      if (inRecord && converter.End() && !Replay(in, recordStart, base, converter, buffer)) return false;
      return true;
    }
    std::string_view data(buffer.data(), static_cast<std::size_t>(n));
    std::int64_t next = base + n;  // where the next read starts
    while (!data.empty()) {
      const std::int64_t at = base + (data.data() - buffer.data());
      if (!inRecord) {
        converter.Begin(rereadable);
        recordStart = at;
        inRecord = true;
      }
      const void* end = std::memchr(data.data(), separator, data.size());
      if (end == nullptr) {
        converter.Feed(data);
        break;
      }
      const auto length = static_cast<std::size_t>(static_cast<const char*>(end) - data.data());
      converter.Feed(data.substr(0, length));
      inRecord = false;
      if (converter.End()) {
        // The buffer is needed for the second pass: read on after the record.
        const std::int64_t resume = at + static_cast<std::int64_t>(length) + 1;
        if (!Replay(in, recordStart, resume - 1, converter, buffer) || !in.Seek(resume)) return false;
        next = resume;
        break;
      }
      data.remove_prefix(length + 1);
    }
    base = next;
    if (out.failed()) return true;  // nobody reads on: stop, the write is reported
  }
}

}  // namespace

int Run(const std::vector<std::string>& args, Input& in, Output& out, Output& err) {
  Options options;
  if (const std::string error = Parse(args, options); !error.empty()) {
    err.Write("quenlow-cli: " + error + "\nTry 'quenlow-cli --help'.\n");
    return 2;
  }
  if (options.help) return out.Write(kUsage) ? 0 : 1;
  if (options.version) return out.Write("quenlow-cli " QUENLOW_VERSION "\n") ? 0 : 1;

  BufferedOutput buffered(out);
  Converter converter(options, buffered, err);
  int status = 0;
  if (!options.links.empty()) {
    for (const std::string& link : options.links) converter.Record(link);
  } else if (!ConvertInput(in, options.separator(), converter, buffered)) {
    err.Write("quenlow-cli: cannot read the input\n");
    status = 1;
  }
  buffered.Flush();
  if (buffered.failed()) {
    err.Write("quenlow-cli: cannot write the output\n");
    return 1;
  }
  return status != 0 || converter.failed() ? 1 : 0;
}

}  // namespace quenlow::cli
