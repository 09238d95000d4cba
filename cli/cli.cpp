#include "cli/cli.h"

#include <istream>
#include <ostream>
#include <string_view>

#include "conversion/display.h"
#include "conversion/link_conversion.h"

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
    "empty record and is reported on standard error.\n"
    "Exit status: 0 if every link converted, 1 if any did not, 2 on a usage error.\n";

// The rejection message as UTF-8, for terminals; the window shows the same text.
constexpr std::string_view kRejectionUtf8 = "链接不合法，应该为“Flashget://”形式";

struct Options {
  bool display = false;
  bool null = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> links;  // none: read standard input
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

class Converter {
 public:
  Converter(const Options& options, std::ostream& out, std::ostream& err)
      : options_(options), out_(out), err_(err), end_(options.null ? '\0' : '\n') {}

  void Record(std::string_view link) {
    ++number_;
    std::string text;
    if (auto address = LinkAddress(link)) {
      text = options_.display ? ShortenForDisplay(*address, DisplayLimit) : std::move(*address);
      // A record holding the separator would split in two and break the
      // one-record-out-per-record-in promise.
      if (text.find(end_) != std::string::npos) {
        Report(options_.null ? "the address contains a NUL byte"
                             : "the address contains a line break; use -z");
        text.clear();
      }
    } else {
      Report(kRejectionUtf8);
    }
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    out_.put(end_);
  }

  bool failed() const { return failed_; }

 private:
  void Report(std::string_view why) {
    failed_ = true;
    err_ << "quenlow-cli: record " << number_ << ": " << why << '\n';
  }

  const Options& options_;
  std::ostream& out_;
  std::ostream& err_;
  const char end_;
  unsigned long long number_ = 0;
  bool failed_ = false;
};

}  // namespace

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err) {
  Options options;
  if (const std::string error = Parse(args, options); !error.empty()) {
    err << "quenlow-cli: " << error << "\n" << "Try 'quenlow-cli --help'.\n";
    return 2;
  }
  if (options.help) {
    out << kUsage;
    return out ? 0 : 1;
  }
  if (options.version) {
    out << "quenlow-cli " QUENLOW_VERSION "\n";
    return out ? 0 : 1;
  }

  Converter converter(options, out, err);
  if (!options.links.empty()) {
    for (const std::string& link : options.links) converter.Record(link);
  } else {
    const char end = options.null ? '\0' : '\n';
    std::string record;
    while (std::getline(in, record, end)) {
      if (!options.null && !record.empty() && record.back() == '\r') record.pop_back();
      converter.Record(record);
    }
    if (in.bad()) {
      err << "quenlow-cli: cannot read the input\n";
      return 1;
    }
  }
  out.flush();
  if (!out) {
    err << "quenlow-cli: cannot write the output\n";
    return 1;
  }
  return converter.failed() ? 1 : 0;
}

}  // namespace quenlow::cli
