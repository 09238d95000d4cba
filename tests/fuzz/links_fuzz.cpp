// Fuzz target for the link reader: any text, in records or scanned, read whole
// or in pieces, without a fault, with output bounded by the input, and the
// same either way and with every search kernel, task lists and their tasks
// included, whose names and folders are always safe; a plain link read at once as
// the reader reads it; links written from the input
// read back to it, in every mended spelling. The input is also read as a list
// of words from a small dictionary of prefixes, escapes and near-prefixes, so
// that text dense with them is explored as well as arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/base_x_codec.h"
#include "links/safe_names.h"
#include "links/link_reader.h"
#include "links/scan.h"

namespace {

using quenlow::links::StringSink;
using quenlow::links::LinkReport;
using quenlow::links::ListReport;
using quenlow::links::TaskReport;

void Require(bool condition) {
  if (!condition) std::abort();
}

struct Found {
  std::string address;
  std::vector<quenlow::links::Scheme> chain;
  std::vector<std::string> warnings;
  std::string error;
  std::string cutShort;
  unsigned mended;
  std::uint64_t line, column;
  std::uint64_t end = 0, list = 0, task = 0;
  std::string name, folder, path, referer;
  bool ofTask = false;
  bool operator==(const Found&) const = default;
};

// A path component as it may leave Quenlow: no separator, no control or
// reserved character, nothing that leads up or names a device's root.
bool SafeComponent(std::string_view part) {
  if (part.empty() || part == "." || part == ".." || part.size() > quenlow::links::LongestComponent) return false;
  if (part.front() == ' ' || part.front() == '.' || part.back() == ' ' || part.back() == '.') return false;
  for (const char c : part) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || std::string_view("<>:\"|?*/\\").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

void RequireSafe(const Found& task) {
  if (!task.name.empty()) Require(SafeComponent(task.name));
  std::string_view folder = task.folder;
  while (!folder.empty()) {
    const std::size_t slash = folder.find('/');
    Require(SafeComponent(folder.substr(0, slash)));
    folder = slash == std::string_view::npos ? std::string_view() : folder.substr(slash + 1);
  }
}

// What a scan hands out, each as a Found.
struct Items final : quenlow::links::ScanItems {
  void Task(const TaskReport& r, std::string_view address) override {
    Found task{std::string(address), r.chain, r.warnings, r.error, {}, r.mended, r.start.line, r.start.column,
               r.end, r.list, r.task, r.name, r.folder, r.path, r.referer, true};
    RequireSafe(task);
    // aria2 is handed the address's own name where a task gives none.
    Require(quenlow::links::AddressFileName(address).size() <= 3 * address.size());
    // The path is the folder and the name, as every front end shows it.
    Require(r.path == (r.name.empty() ? r.folder : r.folder.empty() ? r.name : r.folder + "/" + r.name));
    found.push_back(std::move(task));
  }
  void List(const ListReport& r) override {
    Found list{sink.text, {quenlow::links::Scheme::List}, r.warnings, r.error, r.cutShort, r.mended, r.start.line,
               r.start.column, r.end, r.list, r.tasks, {}, r.folder, {}, r.referer, false};
    RequireSafe(list);
    found.push_back(std::move(list));
    sink.text.clear();
  }
  void Link(const LinkReport& r) override {
    // Only a link that gives no address says why.
    Require(r.error.empty() && r.cutShort.empty());
    Unusable(r);
  }
  void Unusable(const LinkReport& r) override {
    found.push_back({sink.text, r.chain, r.warnings, r.error, r.cutShort, r.mended, r.start.line, r.start.column,
                     0, 0, 0, {}, {}, {}, {}, false});
    sink.text.clear();
  }

  StringSink sink;
  std::vector<Found> found;
};

// Reads `text` in pieces whose sizes come from `sizes` (cycled; 0: whole).
std::vector<Found> Read(std::string_view text, bool scanning, std::string_view sizes,
                        quenlow::links::SearchKernel kernel = quenlow::links::BestSearchKernel()) {
  quenlow::links::Scan scan(scanning, kernel);
  Items items;
  std::size_t at = 0, k = 0;
  while (at < text.size()) {
    std::size_t n = text.size() - at;
    if (!sizes.empty()) n = std::min<std::size_t>(n, 1 + static_cast<unsigned char>(sizes[k++ % sizes.size()]) % 13);
    scan.Feed(text.substr(at, n), items.sink, items);
    at += n;
  }
  scan.End(items.sink, items);
  return std::move(items.found);
}

std::string Replace(std::string text, char from, std::string_view to) {
  std::string out;
  for (const char c : text) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  return out;
}

// The input as words: each byte picks one.
std::string Dense(std::string_view input) {
  static const std::string_view kWords[] = {
      "thunder://", "qqdl://", "Flashget://", "thunde", "qqd%6C", "&colon;", "%3A", "%2F", "&#58;", "&#x2F;",
      "&sol;", "://", ":", "%", "&", "\n", "\r\n", "QUFodHRwOi8vYS9iWlo=", "aHR0cDovL2EvYg", "W0ZMQVNIR0VUXQ",
      "FLASH", "tHuNdEr", "q", "t", "f", " ", "&amp;", "%%", "\xe2\x80\xa6", "...",
      // Task lists: their prefix, JSON, and the escapes and Base64 they come in.
      "thunderx://", "{", "}", "[", "]", ",", "\"", "\\", "{\"tasks\":[", "{\"url\":\"", "\"}", "\"name\":\"",
      "\"dir\":\"..\\/", "\"taskGroupName\":\"", "\"referer\":\"http://r/\",", "\"opt\":\"web:open\"", "&quot;",
      "%7B", "%22", "eyJ0YXNrcyI6W3sidXJsIjoi", "CON", "\\u002e", "\xe2\x80\xae", "http://a/b"};
  std::string text;
  for (const char c : input) text += kWords[static_cast<unsigned char>(c) % std::size(kWords)];
  return text;
}

// Every byte but letters and digits as "%HH", as an href holds a list.
std::string PercentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
      out += c;
    } else {
      out += {'%', kHex[b >> 4], kHex[b & 15]};
    }
  }
  return out;
}

// Every kernel scans as the plain reader does, whole and in pieces.
void RequireKernelsAgree(std::string_view text, std::string_view sizes) {
  using quenlow::links::SearchKernel;
  const std::vector<Found> plain = Read(text, true, {}, SearchKernel::Plain);
  for (const SearchKernel kernel : {SearchKernel::Sse2, SearchKernel::Avx2}) {
    if (!quenlow::links::SearchKernelAvailable(kernel)) continue;
    Require(Read(text, true, {}, kernel) == plain);
    Require(Read(text, true, sizes, kernel) == plain);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  RequireKernelsAgree(input, input);
  RequireKernelsAgree(Dense(input), input);
  // The input as the text of a task list, in whichever form its first byte names.
  RequireKernelsAgree("thunderx://" + input, input);
  // Lists as an href and an attribute hold them: escapes every few bytes.
  RequireKernelsAgree("thunderx://" + PercentEncoded(Dense(input)), input);
  RequireKernelsAgree("thunderx://" + Replace(Dense(input), '"', "&quot;"), input);

  // A plain link read at once is what the reader reads, or is left to it;
  // the same with the plain search.
  std::string scratch, plainScratch;
  for (const char separator : {'\n', '\0'}) {
    const auto plain = quenlow::links::ReadPlainLink(input, separator, scratch);
    const auto slow = quenlow::links::ReadPlainLink(input, separator, plainScratch, quenlow::links::SearchKernel::Plain);
    Require(plain.has_value() == slow.has_value() &&
            (!plain || (plain->scheme == slow->scheme && plain->address == slow->address)));
    if (plain) {
      const std::vector<Found> read = Read(input, false, {});
      Require(read.size() == 1 && read[0].address == plain->address && read[0].chain.size() == 1 &&
              read[0].chain[0] == plain->scheme && read[0].warnings.empty() && read[0].mended == 0 &&
              plain->address.find(separator) == std::string_view::npos);
    }
  }

  for (const bool scanning : {false, true}) {
    const std::vector<Found> whole = Read(input, scanning, {});
    Require(Read(input, scanning, input) == whole);
    std::size_t total = 0, tasks = 0, records = 0;
    for (const Found& f : whole) {
      (f.ofTask ? tasks : total) += f.address.size();
      records += f.ofTask ? 0 : 1;
      // A task's chain is its list's and its link's.
      Require(f.chain.size() >= 1 && f.chain.size() <= static_cast<std::size_t>(quenlow::links::MaxNesting) + 1);
    }
    // Decoding and unescaping only ever shrink the text; a task's text that
    // is not UTF-8 is read as GB18030, at most three bytes for one.
    Require(total <= size);
    Require(tasks <= 3 * size);
    Require(scanning || records <= 1);
  }

  // The input as an address, written as a QQDL link and read back, in the
  // plain, URL-safe, percent-encoded and entity spellings alike.
  const std::string payload = quenlow::codec::EncodeBase64String(input);
  const std::vector<std::string> spellings = {
      payload, Replace(Replace(payload, '+', "-"), '/', "_"),
      Replace(Replace(Replace(payload, '+', "%2B"), '/', "%2f"), '=', "%3D"),
      Replace(Replace(payload, '+', "&#43;"), '/', "&sol;")};
  for (const std::string& spelling : spellings) {
    const std::vector<Found> back = Read("qqdl://" + spelling, false, input);
    Require(back.size() == 1);
    // An address that begins like a link is read on as one.
    if (back[0].chain.size() == 1) Require(back[0].address == input && back[0].warnings.empty());
  }
  return 0;
}
