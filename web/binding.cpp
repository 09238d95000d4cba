// The page's way into the core: C functions on bytes that answer in JSON
// Lines, whose addresses lie beside them as bytes, read by the page's
// worker. Finding, decoding, mending, checking and writing links all happen
// here, in the same code quenlow-cli runs; the page's JavaScript only shows
// what comes back.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/charset.h"
#include "conversion/open_policy.h"
#include "downloader/aria2_input.h"
#include "links/safe_names.h"
#include "links/json_string.h"
#include "links/scan.h"
#include "links/link_writer.h"
#include "messages/messages.h"

namespace {

using namespace quenlow;

// A JSON string of UTF-8 text (addresses are made UTF-8 before).
void AppendJson(std::string& out, std::string_view text) { links::AppendJsonString(out, text); }

// What a scan is for. The scripts name the same modes from this one table
// (quenlow_scan_modes, read as `core.ScanMode`), and a number from them is
// checked against it where it comes in.
enum class ScanMode : int {
  Rows,     // a JSON line for each of the first rows links and tasks, the rest
            // counted, and one for each list with something wrong with it
  Text,     // a line for each address, as text
  Percent,  // a line for each address, percent-encoded as downloaders take it
  Places,   // the extension's rows: as Rows, each with its place in the text,
            // what aria2 may be sent and the referer; a list one row with its tasks
  Aria2,    // aria2's input file, as quenlow-cli --scan --aria2 writes it
};
constexpr std::array<std::pair<std::string_view, ScanMode>, 5> kScanModes{{
    {"rows", ScanMode::Rows},
    {"text", ScanMode::Text},
    {"percent", ScanMode::Percent},
    {"places", ScanMode::Places},
    {"aria2", ScanMode::Aria2},
}};
std::optional<ScanMode> ScanModeOf(int number) {
  for (const auto& [name, mode] : kScanModes) {
    if (static_cast<int>(mode) == number) return mode;
  }
  return std::nullopt;
}

std::vector<char> g_input;  // what the page hands over

// The longest link target a browser takes (Chromium's limit for a URL).
constexpr std::size_t kLongestHref = std::size_t{2} << 20;

// The warnings of a report as a JSON array, in the reader's language.
void AppendWarnings(std::string& out, const std::vector<std::string>& warnings) {
  out += ",\"warnings\":[";
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    if (i != 0) out += ',';
    AppendJson(out, messages::Text::Fixed(warnings[i]).localized);
  }
  out += ']';
}

// A field of text, where it has any.
void AppendField(std::string& out, std::string_view key, std::string_view value) {
  if (value.empty()) return;
  out += ",\"";
  out += key;
  out += "\":";
  AppendJson(out, charset::AsUtf8(value));
}

void AppendChain(std::string& out, const std::vector<links::Scheme>& chain) {
  out += "\"chain\":[";
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (i != 0) out += ',';
    AppendJson(out, links::SchemeName(chain[i]));
  }
  out += ']';
}

// UTF-16 offsets (a script's string offsets) of byte offsets of the text,
// asked in order; within the bytes handed over last, which for the
// extension is its whole text.
class Utf16Places {
 public:
  explicit Utf16Places(const std::vector<char>& input) : input_(input) {}
  // `size` bytes were handed over, which follow the last.
  void Piece(std::size_t size) {
    pieceStart_ += pieceSize_;
    pieceSize_ = size;
  }

  std::uint64_t At(std::uint64_t to) {
    to = std::min<std::uint64_t>(to, pieceStart_ + pieceSize_);
    if (to <= countedBytes_) return countedUnits_;
    const std::uint64_t from = std::max(countedBytes_, pieceStart_);
    const auto* bytes = reinterpret_cast<const unsigned char*>(input_.data() + (from - pieceStart_));
    const std::size_t size = static_cast<std::size_t>(to - from);
    // A lead byte is a unit; a four-byte character is two (a surrogate pair).
    // Counted in runs short enough for 32-bit sums, which the compiler turns
    // into vector code.
    std::uint64_t units = 0;
    for (std::size_t at = 0; at < size;) {
      const std::size_t end = std::min(size, at + (std::size_t{1} << 30));
      std::uint32_t run = 0;
      for (; at < end; ++at) {
        run += static_cast<std::uint32_t>(static_cast<signed char>(bytes[at]) >= -64) +
               static_cast<std::uint32_t>(bytes[at] >= 0xF0);
      }
      units += run;
    }
    countedBytes_ = to;
    return countedUnits_ += units;
  }

 private:
  const std::vector<char>& input_;  // the bytes handed over last
  std::uint64_t pieceStart_ = 0, pieceSize_ = 0;
  std::uint64_t countedBytes_ = 0, countedUnits_ = 0;  // units are counted to here
};

// A scan of one text, fed in pieces as the page reads them, writing what it
// finds as the mode asks: rows (JSON Lines, each with its kind: "link",
// "task", "list" or "unusable", a link that gives no address), or lines to
// save.
class PageScan final : public links::ScanItems {
 public:
  PageScan(ScanMode mode, std::uint64_t rows) : mode_(mode), rowsLeft_(rows) {}

  // The extension: the page the text is on, the Referer of what it holds
  // where it is a web address (a list's own referer comes first).
  void SetPage(std::string_view page) { pageReferer_ = links::IsWebAddress(page) ? std::string(page) : std::string(); }

  void Feed(std::string_view bytes) {
    places_.Piece(bytes.size());
    scan_.Feed(bytes, address_, *this);
  }
  void End() { scan_.End(address_, *this); }

  std::uint64_t found() const { return found_; }
  // The rows (or lines) written since last taken, and the bytes they point
  // into, which a list still open keeps pointing into.
  void Take(std::string& rows, std::string& bytes) {
    rows.swap(output_);
    output_.clear();
    if (listTasks_.empty()) {
      bytes.swap(bytes_);
      bytes_.clear();
    } else {
      bytes = bytes_;
    }
  }

 private:
  bool Lines() const { return mode_ == ScanMode::Text || mode_ == ScanMode::Percent || mode_ == ScanMode::Aria2; }
  bool Places() const { return mode_ == ScanMode::Places; }

  // A link's start is counted while its bytes are at hand.
  void Started(const links::TextPosition& start) override {
    if (Places()) linkStart_ = places_.At(start.offset);
  }

  void Link(const links::LinkReport& link) override {
    Item("link", link.chain, link.warnings, false, {}, link.start, link.end, nullptr, address_.text);
    address_.text.clear();
  }
  void Unusable(const links::LinkReport& link) override {
    Item("unusable", link.chain, link.warnings, !link.error.empty(), messages::Unusable(link.error, link.cutShort).localized, link.start,
         link.end, nullptr, {});
    address_.text.clear();
  }
  void Task(const links::TaskReport& task, std::string_view address) override {
    const std::string why = task.error.empty() ? std::string() : messages::Text::Fixed(task.error).localized;
    Item("task", task.chain, task.warnings, !task.error.empty(), why, task.start, task.end, &task, address);
  }
  void List(const links::ListReport& list) override;

  // A link or a task: a line to save, or a row (the extension's list's
  // tasks go in their list's row, as they share its text).
  // `rejected`: it has an error; `why`: that error, or why it is cut short.
  void Item(std::string_view kind, const std::vector<links::Scheme>& chain, const std::vector<std::string>& warnings,
            bool rejected, const std::string& why, const links::TextPosition& start, std::uint64_t end,
            const links::TaskReport* task, std::string_view address);
  void SaveLine(bool rejected, bool usable, const links::TaskReport* task, std::string_view address);
  void AppendFields(std::string& out, const std::vector<links::Scheme>& chain,
                    const std::vector<std::string>& warnings, const std::string& why, const links::TaskReport* task,
                    std::string_view address);
  // Where a row's text lies, in UTF-16 units.
  void AppendPlace(std::string& out, std::uint64_t end) {
    out += ",\"at\":[" + std::to_string(linkStart_) + ',' + std::to_string(places_.At(end)) + ']';
  }
  // Bytes for a row, as [offset, size] into the rows' bytes: an address can
  // be very large, and the page shows only its ends until it is copied.
  void AppendBytes(std::string& out, std::string_view bytes) {
    out += '[' + std::to_string(bytes_.size()) + ',' + std::to_string(bytes.size()) + ']';
    bytes_ += bytes;
  }

  const ScanMode mode_;
  links::Scan scan_{true};
  links::StringSink address_;
  Utf16Places places_{g_input};
  std::string pageReferer_;
  std::uint64_t linkStart_ = 0;  // of the link or list being read, in units
  std::uint64_t rowsLeft_;       // links still written as rows; the others are counted
  std::uint64_t found_ = 0;
  std::string listTasks_;  // the extension: the tasks of the list being read, for its row
  std::string output_;     // what was written since it was last taken
  downloader::Aria2Input aria2_;  // an address's lines for aria2, its room kept
  std::string bytes_;      // the rows' addresses and link targets, which their rows point into
};

// A line to save: the address, as text or percent-encoded, or its lines in
// aria2's input file. A rejected link or task is an empty line, as
// quenlow-cli writes it; aria2's file has no empty entries, and a link cut
// short has no line.
void PageScan::SaveLine(bool rejected, bool usable, const links::TaskReport* task, std::string_view address) {
  if (rejected && mode_ != ScanMode::Aria2) output_ += '\n';
  if (!usable) return;
  switch (mode_) {
    case ScanMode::Percent:
      links::AppendPercentEncoded(output_, address);
      output_ += '\n';
      break;
    case ScanMode::Text: output_ += charset::AsUtf8(address) + '\n'; break;
    case ScanMode::Aria2:
      downloader::Aria2Lines(aria2_, address, task);
      output_ += aria2_.lines;
      break;
    case ScanMode::Rows:
    case ScanMode::Places: break;
  }
}

void PageScan::Item(std::string_view kind, const std::vector<links::Scheme>& chain,
                    const std::vector<std::string>& warnings, bool rejected, const std::string& why,
                    const links::TextPosition& start,
                    std::uint64_t end, const links::TaskReport* task, std::string_view address) {
  if (Lines()) return SaveLine(rejected, why.empty(), task, address);
  if (task != nullptr && Places()) {
    std::string& out = listTasks_;
    out += out.empty() ? "{\"kind\":\"task\"," : ",{\"kind\":\"task\",";
    AppendFields(out, chain, warnings, why, task, address);
    out += '}';
    return;
  }
  ++found_;
  if (rowsLeft_ == 0) return;
  --rowsLeft_;
  std::string& out = output_;
  out += "{\"kind\":\"";
  out += kind;
  out += "\",\"line\":" + std::to_string(start.line) + ",\"column\":" + std::to_string(start.column);
  if (Places()) AppendPlace(out, end);
  out += ',';
  AppendFields(out, chain, warnings, why, task, address);
  out += "}\n";
}

// A link's or a task's fields after its place: its chain, a task's list,
// number, name, folder, path and referer, its warnings, and its address (and
// link target, and for the extension what aria2 may be sent, the name it
// saves under and the referer) or why it has none.
void PageScan::AppendFields(std::string& out, const std::vector<links::Scheme>& chain,
                            const std::vector<std::string>& warnings, const std::string& why,
                            const links::TaskReport* task, std::string_view address) {
  AppendChain(out, chain);
  if (task != nullptr) {
    out += ",\"list\":" + std::to_string(task->list) + ",\"task\":" + std::to_string(task->task);
    if (task->error.empty()) {
      AppendField(out, "name", task->name);
      AppendField(out, "folder", task->folder);
      AppendField(out, "path", task->path);
      AppendField(out, "referer", task->referer);
    }
    // Its list's folder, for a front end that heads the list's tasks with it
    // before the list's own row comes.
    AppendField(out, "listFolder", scan_.list().folder);
  }
  if (!why.empty()) {
    out += ",\"error\":";
    AppendJson(out, why);
    return;
  }
  AppendWarnings(out, warnings);
  out += ",\"address\":";
  AppendBytes(out, charset::IsUtf8(address) ? std::string_view(address) : charset::AsUtf8(address));
  // Only web and download addresses become links on the page, as only they
  // are opened by the window; a link carries the address's own bytes, so a
  // GBK address asks for the file the server holds.
  bool linked = false;
  if (address.size() <= kLongestHref && IsOpenableAddress(address)) {
    if (const std::string href = links::PercentEncoded(address); href.size() <= kLongestHref) {
      out += ",\"href\":";
      AppendBytes(out, href);
      linked = true;
    }
  }
  if (!Places()) return;
  // aria2 is sent what a link points to, under the name the core gives it
  // (a task's folder and name; a readable name for one that is no UTF-8),
  // with the list's referer, else the page's.
  const char* notSent = links::NotForAria2(address);
  if (notSent == nullptr && !linked) notSent = N_("the address is too long to send");
  out += ",\"aria2\":";
  if (notSent != nullptr) {
    AppendJson(out, messages::Text::Fixed(notSent).localized);
    return;
  }
  out += "true";
  AppendField(out, "out", downloader::Aria2Out(address, task));
  if (task == nullptr || task->referer.empty()) AppendField(out, "referer", pageReferer_);
}

// A task list's own row. For the page, where its tasks are rows of their
// own: where it is, its folder and referer, and what is wrong with it. For
// the extension: where its text lies, and its tasks, which share that text.
void PageScan::List(const links::ListReport& list) {
  address_.text.clear();
  const bool wrong = !list.error.empty() || !list.cutShort.empty();
  if (Lines()) {
    if (!list.error.empty() && mode_ != ScanMode::Aria2) output_ += '\n';
    return;
  }
  if (rowsLeft_ == 0) return;
  if (!Places() && !wrong && list.warnings.empty()) return;
  std::string& out = output_;
  out += "{\"kind\":\"list\",\"line\":" + std::to_string(list.start.line) +
         ",\"column\":" + std::to_string(list.start.column);
  if (Places()) {
    AppendPlace(out, list.end);
    out += ",\"tasks\":[" + listTasks_ + ']';
    listTasks_.clear();
    ++found_;
    --rowsLeft_;
  }
  out += ',';
  AppendChain(out, {links::Scheme::List});
  out += ",\"list\":" + std::to_string(list.list);
  AppendField(out, "folder", list.folder);
  AppendField(out, "referer", list.referer);
  if (wrong) {
    out += ",\"error\":";
    AppendJson(out, messages::Unusable(list.error, list.cutShort).localized);
  } else {
    AppendWarnings(out, list.warnings);
  }
  out += "}\n";
}

std::optional<PageScan> g_scan;
std::string g_result;       // what the page takes back
std::string g_bytes;        // and the bytes its rows point into

}  // namespace

extern "C" {

// Messages in Chinese (1) or English (0).
EMSCRIPTEN_KEEPALIVE void quenlow_language(int chinese) { messages::SpeakChinese(chinese != 0); }

// The scan modes by name, as a JSON object: the scripts' `core.ScanMode`.
EMSCRIPTEN_KEEPALIVE const char* quenlow_scan_modes() {
  static const std::string modes = [] {
    std::string json = "{";
    for (const auto& [name, mode] : kScanModes) {
      if (json.size() > 1) json += ',';
      AppendJson(json, name);
      json += ':' + std::to_string(static_cast<int>(mode));
    }
    return json + '}';
  }();
  return modes.c_str();
}

// A new text to scan, from its first line, for what `mode` names (a
// ScanMode), writing at most `rows` rows. 0, and no scan, for a number that
// names no mode.
EMSCRIPTEN_KEEPALIVE int quenlow_scan_begin(int mode, double rows) {
  g_scan.reset();
  const std::optional<ScanMode> known = ScanModeOf(mode);
  if (!known) return 0;
  g_scan.emplace(*known, rows > 0 ? static_cast<std::uint64_t>(rows) : 0);
  return 1;
}

// The extension: the `size` bytes put in by quenlow_input are the address of
// the page the text is on, sent as the Referer of what it holds where it is
// a web address (a list's own referer comes first).
EMSCRIPTEN_KEEPALIVE void quenlow_scan_page(std::size_t size) {
  if (g_scan) g_scan->SetPage(std::string_view(g_input.data(), std::min(size, g_input.size())));
}

// The links found so far, rows or counted.
EMSCRIPTEN_KEEPALIVE double quenlow_scan_found() { return g_scan ? static_cast<double>(g_scan->found()) : 0; }

EMSCRIPTEN_KEEPALIVE char* quenlow_input(std::size_t size) {
  g_input.resize(size);
  return g_input.data();
}

EMSCRIPTEN_KEEPALIVE void quenlow_scan_feed(std::size_t size) {
  if (g_scan) g_scan->Feed(std::string_view(g_input.data(), std::min(size, g_input.size())));
}

// The text ended: its last link ends too.
EMSCRIPTEN_KEEPALIVE void quenlow_scan_end() {
  if (g_scan) g_scan->End();
}

// The JSON lines written since the last call, taken: their bytes and size;
// the bytes their rows point into stay until the next call.
EMSCRIPTEN_KEEPALIVE const char* quenlow_scan_output() {
  if (g_scan) {
    g_scan->Take(g_result, g_bytes);
  } else {
    g_result.clear();
  }
  return g_result.data();
}
EMSCRIPTEN_KEEPALIVE const char* quenlow_scan_bytes() { return g_bytes.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t quenlow_result_size() { return g_result.size(); }

// The three links of the `size` bytes of UTF-8 address put in by
// quenlow_input, as quenlow-cli --encode=all writes them (with `gbk`, of its
// GB18030 bytes): one JSON object.
EMSCRIPTEN_KEEPALIVE const char* quenlow_encode(std::size_t size, int gbk) {
  std::string bytes(g_input.data(), size);
  g_result = "{";
  if (gbk != 0) {
    std::optional<std::string> converted = charset::Utf8ToGb18030(bytes);
    if (!converted) {
      g_result += "\"error\":";
      AppendJson(g_result, messages::NotUtf8ForGbk().localized);
      g_result += '}';
      return g_result.data();
    }
    bytes = std::move(*converted);
  }
  bool first = true;
  for (const links::Scheme scheme : links::Schemes) {
    const std::string link = links::EncodeLink(scheme, bytes);
    g_result += first ? "" : ",";
    first = false;
    AppendJson(g_result, links::SchemeName(scheme));
    g_result += ':';
    if (const char* why = links::RoundTripFault(scheme, link, bytes)) {
      g_result += "{\"error\":";
      AppendJson(g_result, messages::CannotWrite(links::SchemeName(scheme), why).localized);
      g_result += '}';
    } else {
      g_result += "{\"link\":";
      AppendJson(g_result, link);
      g_result += '}';
    }
  }
  g_result += '}';
  return g_result.data();
}

}  // extern "C"
