#include "cli/cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "codec/base_x_codec.h"
#include "conversion/charset.h"
#include "conversion/display.h"
#include "conversion/link_conversion.h"
#include "links/link_reader.h"
#include "links/record_stream.h"

#ifndef QUENLOW_VERSION
#define QUENLOW_VERSION "0"
#endif

namespace quenlow::cli {
namespace {

constexpr std::string_view kUsage =
    "Usage: quenlow-cli [OPTION]... [LINK]...\n"
    "  or:  quenlow-cli --scan [OPTION]... [FILE]...\n"
    "  or:  quenlow-cli --encode=SCHEME [--gbk] [-z] [ADDRESS]...\n"
    "Convert Flashget, Thunder and QQDL links to the addresses they carry, find\n"
    "them in any text, or write them. Each LINK is converted; with none, each line\n"
    "of standard input. A link inside a link is unwrapped, up to 8 levels.\n"
    "\n"
    "Converting:\n"
    "  -w, --as-window   convert as the window does: Flashget links only, nothing\n"
    "                    unwrapped or mended\n"
    "      --strict      treat a warning as an error for its record\n"
    "  -d, --display     write the shortened form the window shows\n"
    "  -z, --null        records on standard input and output end with NUL, not newline\n"
    "\n"
    "Output forms (the default is the address's bytes as decoded):\n"
    "      --utf8        UTF-8 text: an address that is not UTF-8 is read as GB18030\n"
    "      --percent     percent-encode bytes outside printable ASCII, blanks and\n"
    "                    \"<>\\^`{|} (with --utf8: the UTF-8 bytes)\n"
    "      --json        one JSON object per line: record, scheme, chain, address\n"
    "                    (as --utf8), bytes (Base64), display, warnings, error\n"
    "\n"
    "Scanning:\n"
    "      --scan        read each FILE (standard input with none, or for -) as free\n"
    "                    text and write one record for every link found, in order;\n"
    "                    links in HTML attributes and percent-encoded in URLs count\n"
    "\n"
    "Writing links:\n"
    "      --encode=SCHEME  write the link of each ADDRESS (or line of standard\n"
    "                    input); SCHEME is flashget, thunder, qqdl or all (the\n"
    "                    three, one per line, in that order)\n"
    "      --gbk         convert each UTF-8 ADDRESS to GB18030 first\n"
    "\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "\n"
    "Mended without guessing: percent-encoded bytes and HTML character references\n"
    "in a link, and the URL-safe symbols - and _. A payload of impossible length or\n"
    "a Thunder text without its AA or ZZ converts with a warning on standard error.\n"
    "One record is written for each one read; a rejected one writes an empty record\n"
    "(or a JSON object with \"error\") and is reported on standard error.\n"
    "Exit status: 0 if every record converted (or every file was scanned), 1 if\n"
    "any did not, 2 on a usage error.\n";

// The window's rejection message as UTF-8, for terminals.
constexpr std::string_view kRejectionUtf8 = "链接不合法，应该为“Flashget://”形式";
constexpr std::string_view kNoLink =
    "no Flashget, Thunder or QQDL link (\"Flashget://\", \"thunder://\" or \"qqdl://\")";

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
  bool window = false;
  bool strict = false;
  bool utf8 = false;
  bool percent = false;
  bool json = false;
  bool scan = false;
  bool gbk = false;
  std::vector<links::Scheme> encode;  // --encode: the schemes to write, in order
  std::vector<std::string> operands;  // links, addresses or files; none: standard input

  char separator() const { return null ? '\0' : '\n'; }
  // The address is rewritten as text, so it must be held whole.
  bool textForm() const { return utf8 || percent || json; }
};

std::string CheckCombination(const Options& o) {
  if (!o.encode.empty()) {
    if (o.window || o.scan || o.display || o.strict || o.textForm()) {
      return "--encode goes only with --gbk and -z";
    }
  } else if (o.gbk) {
    return "--gbk goes only with --encode";
  }
  if (o.scan && o.window) return "--scan finds every scheme; it does not go with --as-window";
  if (o.json && o.percent) return "--json writes the address as UTF-8 text; drop --percent";
  return {};
}

// Returns an error text, or empty when `args` parse.
std::string Parse(const std::vector<std::string>& args, Options& options) {
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg.rfind("--encode=", 0) == 0) {
      const std::string name = arg.substr(9);
      options.encode.clear();
      for (const links::Scheme scheme : links::Schemes) {
        if (name == "all" || name == links::SchemeName(scheme)) options.encode.push_back(scheme);
      }
      if (options.encode.empty()) {
        return "unknown scheme '" + name + "' for --encode (flashget, thunder, qqdl or all)";
      }
    } else if (arg[1] == '-') {
      static const std::pair<std::string_view, bool Options::*> kLong[] = {
          {"--display", &Options::display}, {"--null", &Options::null},     {"--help", &Options::help},
          {"--version", &Options::version}, {"--as-window", &Options::window}, {"--strict", &Options::strict},
          {"--utf8", &Options::utf8},       {"--percent", &Options::percent}, {"--json", &Options::json},
          {"--scan", &Options::scan},       {"--gbk", &Options::gbk}};
      const auto* found = std::find_if(std::begin(kLong), std::end(kLong),
                                       [&](const auto& option) { return option.first == arg; });
      if (found == std::end(kLong)) {
        return arg == "--encode" ? "--encode needs a scheme: --encode=flashget, thunder, qqdl or all"
                                 : "unknown option '" + arg + "'";
      }
      options.*(found->second) = true;
    } else {
      for (const char c : std::string_view(arg).substr(1)) {
        switch (c) {
          case 'd': options.display = true; break;
          case 'z': options.null = true; break;
          case 'w': options.window = true; break;
          case 'h': options.help = true; break;
          case 'V': options.version = true; break;
          default: return std::string("unknown option '-") + c + "'";
        }
      }
    }
  }
  return CheckCombination(options);
}

// Bytes a downloader's command line takes as they are; the rest as %XX.
std::string PercentEncoded(std::string_view bytes) {
  static constexpr std::string_view kUnsafe = "\"<>\\^`{|}";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b > 0x20 && b < 0x7f && kUnsafe.find(c) == std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

nlohmann::json MendedList(unsigned mended) {
  nlohmann::json list = nlohmann::json::array();
  if (mended & links::MendedPercent) list.push_back("percent-encoding");
  if (mended & links::MendedEntity) list.push_back("html-entities");
  if (mended & links::MendedUrlSafe) list.push_back("url-safe-alphabet");
  return list;
}

std::string JsonLine(const nlohmann::json& object) {
  // Texts are UTF-8 already; a file name that is not cannot break the line.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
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
  // `memoryOnly`: the address is wanted whole in memory (to be rewritten as
  // text), so one larger than that holds is refused instead.
  void Reset(bool rereadable, bool memoryOnly = false) {
    memory_.clear();  // keeps its capacity: no allocation per record
    CloseSpill();
    length_ = 0;
    first_ = last_ = kNone;
    error_.clear();
    rereadable_ = rereadable;
    memoryOnly_ = memoryOnly;
    measuring_ = false;
  }

  // The whole address, when it is held in memory.
  const std::string* held() const { return spill_ == nullptr && !measuring_ ? &memory_ : nullptr; }
  const std::string& error() const { return error_; }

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
    if (memoryOnly_) {
      error_ = "the address is over " + std::to_string(kHeldInMemory >> 20) +
               " MiB, more than --utf8, --percent and --json hold; convert it without them";
      memory_.clear();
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
  bool rereadable_ = false, memoryOnly_ = false, measuring_ = false;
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

// Converts records and scanned links, and writes each in the form asked for.
class Converter {
  // Runs `act` on the record reader in use: the window's (Flashget only,
  // nothing mended) or the one for every scheme.
  template <class Act>
  decltype(auto) WithReader(Act act) {
    return options_.window ? act(window_) : act(reader_);
  }

 public:
  Converter(const Options& options, BufferedOutput& out, Output& err)
      : options_(options), out_(out), err_(err), store_(options.separator()), reader_(options.scan) {}

  // Records.
  void Begin(bool rereadable) {
    ++number_;
    WithReader([](auto& reader) { reader.Reset(); });
    store_.Reset(rereadable && !options_.textForm(), options_.textForm());
  }
  void Feed(std::string_view bytes) {
    WithReader([&](auto& reader) { reader.Feed(bytes, store_); });
  }
  // True when the record is to be fed again, through Replay.
  bool End() { return Emit(WithReader([&](auto& reader) { return reader.Finish(store_); })); }
  void Record(std::string_view link) {
    Begin(false);
    Feed(link);
    End();
  }

  // The second pass over a record whose End asked for it: `read` gives the
  // record's bytes again, in pieces, and false when that fails.
  template <class Read>
  bool Replay(Read read) {
    RangeWriter writer(out_, replayCut_);
    std::string_view piece;
    bool ok = true;
    WithReader([&](auto& reader) {
      reader.Reset();
      while (ok && read(piece, ok)) reader.Feed(piece, writer);
      if (ok) reader.Finish(writer);
    });
    if (!ok) return false;
    writer.Finish();
    out_.Put(options_.separator());
    return true;
  }

  // Free text: every link in it is a record.
  void BeginText(std::string name) {
    file_ = std::move(name);
    reader_.Reset();
    store_.Reset(false, options_.textForm());
  }
  void Scan(std::string_view bytes) {
    while (!bytes.empty()) {
      bytes.remove_prefix(reader_.Feed(bytes, store_));
      if (reader_.ended()) EndLink();
    }
  }
  void EndText() { EndLink(); }

  // Encoding: one record is one address.
  void Encode(std::string_view address) {
    ++number_;
    std::string bytes(address);
    if (options_.gbk) {
      std::optional<std::string> gbk = charset::Utf8ToGb18030(address);
      if (!gbk) return Skip("the address is not UTF-8 text, which --gbk converts", false);
      bytes = std::move(*gbk);
    }
    for (const links::Scheme scheme : options_.encode) {
      std::string link = EncodeLink(scheme, bytes);
      if (const std::string why = RoundTripFault(scheme, link, bytes); !why.empty()) {
        Report("cannot be written as a " + std::string(links::SchemeName(scheme)) + " link: " + why);
        link.clear();
      }
      out_.Write(link);
      out_.Put(options_.separator());
    }
  }

  // An address not encoded: its empty records and the reason.
  void Skip(std::string_view why, bool counted = true) {
    if (counted) ++number_;
    for (std::size_t i = 0; i < options_.encode.size(); ++i) out_.Put(options_.separator());
    Report(why);
  }

  bool failed() const { return failed_; }
  unsigned long long count() const { return number_; }

 private:
  static std::string EncodeLink(links::Scheme scheme, std::string_view address) {
    std::string text;
    switch (scheme) {
      case links::Scheme::Flashget: text = "[FLASHGET]" + std::string(address) + "[FLASHGET]"; break;
      case links::Scheme::Thunder: text = "AA" + std::string(address) + "ZZ"; break;
      case links::Scheme::Qqdl: text = address; break;
    }
    return std::string(links::SchemePrefix(scheme)) + codec::EncodeBase64String(text);
  }

  // Why reading `link` would not give `address` back; empty when it would.
  std::string RoundTripFault(links::Scheme scheme, std::string_view link, std::string_view address) {
    links::StringSink back;
    links::LinkReader check;
    check.Feed(link, back);
    check.Finish(back);
    if (back.text == address && check.report().chain.size() == 1) return {};
    if (check.report().chain.size() > 1) return "the address is itself a link, which reading would unwrap";
    if (scheme == links::Scheme::Flashget) return "the address holds \"[FLASHGET]\", which reading removes";
    return "reading the link would not give the address back";
  }

  void EndLink() {
    if (reader_.Finish(store_)) {
      ++number_;
      where_ = file_ + ":" + std::to_string(reader_.report().start.line) + ":" +
               std::to_string(reader_.report().start.column);
      Emit(true);
    }
    reader_.NextLink();
    store_.Reset(false, options_.textForm());
  }

  const links::LinkReport* Report() const { return options_.window ? nullptr : &reader_.report(); }

  // Writes the record for a finished link; true when it is to be replayed.
  bool Emit(bool found) {
    const links::LinkReport* report = Report();
    if (!found) {
      Reject(options_.window ? kRejectionUtf8 : kNoLink);
      return false;
    }
    if (report != nullptr && !report->error.empty()) {
      Reject(report->error);
      return false;
    }
    if (report != nullptr && !report->warnings.empty()) {
      if (options_.strict) {
        Reject(report->warnings.front() + " (an error with --strict)");
        return false;
      }
      for (const std::string& warning : report->warnings) Message("warning: " + warning);
    }
    if (!options_.textForm()) {
      const AddressStore::Written written = store_.WriteTo(out_, options_.display);
      if (written.replay) {
        replayCut_ = written.cut;
        return true;
      }
      if (!written.why.empty()) Report(written.why);
      return false;
    }
    const std::string* address = store_.held();
    if (!store_.error().empty() || address == nullptr) {
      Reject(store_.error());
      return false;
    }
    if (options_.json) {
      nlohmann::json object = Identity();
      object["address"] = charset::AsUtf8(*address);
      object["bytes"] = codec::EncodeBase64String(*address);
      object["display"] = charset::AsUtf8(ShortenForDisplay(*address, DisplayLimit));
      object["warnings"] = report != nullptr ? report->warnings : std::vector<std::string>{};
      object["mended"] = MendedList(report != nullptr ? report->mended : 0);
      out_.Write(JsonLine(object));
      return false;
    }
    std::string text = options_.display ? ShortenForDisplay(*address, DisplayLimit) : *address;
    if (options_.utf8) text = charset::AsUtf8(text);
    if (options_.percent) text = PercentEncoded(text);
    if (text.find(options_.separator()) != std::string::npos) {
      Reject(options_.null ? "the address contains a NUL byte" : "the address contains a line break; use -z");
      return false;
    }
    out_.Write(text);
    out_.Put(options_.separator());
    return false;
  }

  // What names the record in JSON: its number, where it was found, its links.
  nlohmann::json Identity() const {
    nlohmann::json object;
    object["record"] = number_;
    if (options_.scan) {
      object["file"] = file_;
      object["line"] = reader_.report().start.line;
      object["column"] = reader_.report().start.column;
    }
    nlohmann::json chain = nlohmann::json::array();
    if (options_.window) {
      chain.push_back(links::SchemeName(links::Scheme::Flashget));
    } else {
      for (const links::Scheme s : reader_.report().chain) chain.push_back(links::SchemeName(s));
    }
    if (!chain.empty()) object["scheme"] = chain.front();
    object["chain"] = chain;
    return object;
  }

  // An empty record (or a JSON object saying why) and a message.
  void Reject(std::string_view why) {
    Report(why);
    if (options_.json) {
      nlohmann::json object = Identity();
      object["error"] = std::string(why);
      out_.Write(JsonLine(object));
    } else {
      out_.Put(options_.separator());
    }
  }

  void Report(std::string_view why) {
    failed_ = true;
    Message(why);
  }
  void Message(std::string_view text) {
    const std::string name = options_.scan ? where_ : "record " + std::to_string(number_);
    err_.Write("quenlow-cli: " + name + ": " + std::string(text) + "\n");
  }

  const Options& options_;
  BufferedOutput& out_;
  Output& err_;
  links::RecordConverter window_;
  AddressStore store_;
  links::LinkReader reader_;
  DisplayCut replayCut_{};
  std::string file_, where_;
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

// Standard input's records for --encode, each whole; one over the size held in
// memory is reported and skipped. False when the input could not be read.
template <class Each>
bool ForEachRecord(Input& in, char separator, Each each) {
  std::vector<char> buffer(kBlock);
  std::string record;
  bool tooLong = false, inRecord = false;
  for (;;) {
    const std::ptrdiff_t n = in.Read(buffer.data(), buffer.size());
    if (n < 0) return false;
    std::string_view data(buffer.data(), static_cast<std::size_t>(n));
    if (n == 0) {
      if (inRecord) each(record, tooLong);
      return true;
    }
    while (!data.empty()) {
      inRecord = true;
      const std::size_t end = data.find(separator);
      const std::string_view part = data.substr(0, end);
      if (!tooLong && record.size() + part.size() <= kHeldInMemory) {
        record.append(part);
      } else {
        tooLong = true;
        record.clear();
      }
      if (end == std::string_view::npos) break;
      each(record, tooLong);
      record.clear();
      tooLong = inRecord = false;
      data.remove_prefix(end + 1);
    }
  }
}

int EncodeAll(const Options& options, Input& in, Converter& converter, Output& err) {
  auto one = [&](std::string_view address) {
    // A line typed or saved on Windows ends in CR LF: the CR is no part of it.
    if (!options.null && !address.empty() && address.back() == '\r') address.remove_suffix(1);
    converter.Encode(address);
  };
  if (!options.operands.empty()) {
    for (const std::string& address : options.operands) one(address);
    return 0;
  }
  const bool read = ForEachRecord(in, options.separator(), [&](const std::string& record, bool tooLong) {
    if (!tooLong) return one(record);
    converter.Skip("the address is over " + std::to_string(kHeldInMemory >> 20) + " MiB; not written");
  });
  if (!read) err.Write("quenlow-cli: cannot read the input\n");
  return read ? 0 : 1;
}

int ScanAll(const Options& options, Input& standardInput, Converter& converter, BufferedOutput& out,
            Output& err) {
  std::vector<std::string> names = options.operands;
  if (names.empty()) names.push_back("-");
  std::vector<char> buffer(kBlock);
  int status = 0;
  auto fail = [&](const std::string& name, const std::string& why) {
    status = 1;
    err.Write("quenlow-cli: " + name + ": " + why + "\n");
    if (options.json) out.Write(JsonLine({{"file", name}, {"error", why}}));
  };
  for (const std::string& name : names) {
    const bool standard = name == "-";
    const std::string shown = standard ? "(standard input)" : name;
    std::string error;
    std::unique_ptr<Input> file = standard ? nullptr : OpenInputFile(name, error);
    if (!standard && file == nullptr) {
      fail(shown, "cannot open: " + error);
      continue;
    }
    Input& in = standard ? standardInput : *file;
    converter.BeginText(shown);
    for (;;) {
      const std::ptrdiff_t n = in.Read(buffer.data(), buffer.size());
      if (n < 0) {
        fail(shown, std::string("cannot read: ") + std::strerror(errno));
        break;
      }
      if (n == 0) break;
      converter.Scan(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      if (out.failed()) return 1;
    }
    converter.EndText();
  }
  if (options.json && converter.count() == 0) {
    out.Write(JsonLine({{"found", 0}, {"files", names.size()}}));
  }
  return status;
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
  if (!options.encode.empty()) {
    status = EncodeAll(options, in, converter, err);
  } else if (options.scan) {
    status = ScanAll(options, in, converter, buffered, err);
  } else if (!options.operands.empty()) {
    for (const std::string& link : options.operands) converter.Record(link);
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
