// The page's way into the core: C functions on bytes that answer in JSON
// Lines, whose addresses lie beside them as bytes, read by the page's
// worker. Finding, decoding, mending, checking and writing links all happen
// here, in the same code quenlow-cli runs; the page's JavaScript only shows
// what comes back.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/charset.h"
#include "conversion/open_policy.h"
#include "downloader/aria2_input.h"
#include "links/safe_names.h"
#include "links/json_string.h"
#include "links/link_reader.h"
#include "links/link_writer.h"
#include "messages/messages.h"

namespace {

using namespace quenlow;

// A JSON string of UTF-8 text (addresses are made UTF-8 before).
void AppendJson(std::string& out, std::string_view text) { links::AppendJsonString(out, text); }

// What a scan is for; the scripts name the same set (scan_modes.js, which
// comes with the core as `core.ScanMode`).
enum class ScanMode : int {
  Rows = 0,     // a JSON line for each of the first rows links and tasks, the rest
                // counted, and one for each list with something wrong with it
  Text = 1,     // a line for each address, as text
  Percent = 2,  // a line for each address, percent-encoded as downloaders take it
  Places = 3,   // the extension's rows: as Rows, each with its place in the text,
                // what aria2 may be sent and the referer; a list one row with its tasks
  Aria2 = 4,    // aria2's input file, as quenlow-cli --scan --aria2 writes it
};

// One link's or one task's fields, as the binding writes them.
struct Found {
  const std::vector<links::Scheme>& chain;
  const std::vector<std::string>& warnings;
  const std::string& error;
  const std::string& cutShort;
  const links::TextPosition& start;
  std::uint64_t end;
  const links::TaskReport* task;  // null for a link
};
void WriteRecord(const Found& found, std::string_view address);

// A list's tasks, each written as a link is.
struct TaskRows final : links::TaskSink {
  void Task(const links::TaskReport& report, std::string_view address) override {
    static const std::string kWhole;
    WriteRecord({report.chain, report.warnings, report.error, kWhole, report.start, report.end, &report}, address);
  }
};

// A scan of one text, fed in pieces as the page reads them.
struct Scan {
  links::LinkReader reader{true};
  links::StringSink address;
  TaskRows tasks;
  // Saving: each address as a line, nothing else; as text, or as the
  // percent-encoded bytes a downloader takes; or aria2's input file.
  enum class Lines { None, Text, Percent, Aria2 } lines = Lines::None;
  // A page's text, for the extension: each row also tells where its link's
  // text lies, in UTF-16 code units (a script's string offsets), and whether
  // aria2 may be sent it.
  bool places = false;
  std::string pageReferer;  // the extension: the page the text is on, where it is a web address
  std::uint64_t pieceStart = 0, pieceSize = 0;     // where the bytes fed last lie in the text
  std::uint64_t countedBytes = 0, countedUnits = 0;  // UTF-16 units are counted to here
  std::uint64_t linkStart = 0;                     // of the link being read, in units
  bool linkStartKnown = false;
  std::uint64_t rowsLeft = 0;  // links still written as rows; the others are counted
  std::uint64_t found = 0;
  std::string listTasks;  // the extension: the tasks of the list being read, for its row
  std::string output;  // what the links ended since it was last taken wrote
  std::string bytes;   // the rows' addresses and link targets, which their rows point into
};
Scan* g_scan = nullptr;
std::vector<char> g_input;  // what the page hands over
std::string g_result;       // what it takes back
std::string g_bytes;        // and the bytes its rows point into

// Bytes for a row, as [offset, size] into the rows' bytes: an address can be
// very large, and the page shows only its ends until it is copied.
void AppendBytes(std::string& out, std::string_view bytes) {
  out += '[' + std::to_string(g_scan->bytes.size()) + ',' + std::to_string(bytes.size()) + ']';
  g_scan->bytes += bytes;
}

// The UTF-16 offset of the byte offset `to` of the text, counted on from the
// last one asked (offsets are asked in order); within what the page handed
// over last, which for the extension is its whole text.
std::uint64_t Units(std::uint64_t to) {
  Scan& scan = *g_scan;
  to = std::min(to, scan.pieceStart + scan.pieceSize);
  if (to <= scan.countedBytes) return scan.countedUnits;
  const std::uint64_t from = std::max(scan.countedBytes, scan.pieceStart);
  const auto* bytes = reinterpret_cast<const unsigned char*>(g_input.data() + (from - scan.pieceStart));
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
  scan.countedBytes = to;
  return scan.countedUnits += units;
}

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

// What is wrong with a link or a list, when it has no address to give.
std::string ErrorOf(const std::string& error, const std::string& cutShort) {
  return (error.empty() ? messages::CutShort(cutShort) : messages::Text::Fixed(error)).localized;
}

// A field of text, where it has any.
void AppendField(std::string& out, std::string_view key, std::string_view value) {
  if (value.empty()) return;
  out += ",\"";
  out += key;
  out += "\":";
  AppendJson(out, charset::AsUtf8(value));
}

// A link's or a task's fields after its place: its chain, a task's list,
// number, name, folder, path and referer, its warnings, and its address (and
// link target, and for the extension what aria2 may be sent, the name it
// saves under and the referer) or why it has none.
void AppendFields(std::string& out, const Found& found, std::string_view address) {
  const links::TaskReport* task = found.task;
  out += "\"chain\":[";
  for (std::size_t i = 0; i < found.chain.size(); ++i) {
    if (i != 0) out += ',';
    AppendJson(out, links::SchemeName(found.chain[i]));
  }
  out += ']';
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
    AppendField(out, "listFolder", g_scan->reader.list().folder);
  }
  if (!found.error.empty() || !found.cutShort.empty()) {
    out += ",\"error\":";
    AppendJson(out, ErrorOf(found.error, found.cutShort));
    return;
  }
  AppendWarnings(out, found.warnings);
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
  if (!g_scan->places) return;
  // aria2 is sent what a link points to, under the name the core gives it
  // (a task's folder and name; a readable name for one that is no UTF-8),
  // with the list's referer, else the page's.
  const char* why = links::NotForAria2(address);
  if (why == nullptr && !linked) why = N_("the address is too long to send");
  out += ",\"aria2\":";
  if (why != nullptr) {
    AppendJson(out, messages::Text::Fixed(why).localized);
    return;
  }
  out += "true";
  AppendField(out, "out", task != nullptr ? downloader::Aria2Out(address, task->name, task->folder)
                                          : downloader::Aria2Out(address, {}, {}));
  if (task == nullptr || task->referer.empty()) AppendField(out, "referer", g_scan->pageReferer);
}

// A task list's own row. For the page, where its tasks are rows of their
// own: where it is, its folder and referer, and what is wrong with it. For
// the extension: where its text lies, and its tasks, which share that text.
void WriteListRow(const links::ListReport& report) {
  if (g_scan->lines == Scan::Lines::Text || g_scan->lines == Scan::Lines::Percent) {
    if (!report.error.empty()) g_scan->output += '\n';
    return;
  }
  if (g_scan->lines != Scan::Lines::None || g_scan->rowsLeft == 0) return;
  const bool wrong = !report.error.empty() || !report.cutShort.empty();
  if (!g_scan->places && !wrong && report.warnings.empty()) return;
  std::string& out = g_scan->output;
  out += "{\"line\":" + std::to_string(report.start.line) + ",\"column\":" + std::to_string(report.start.column);
  if (g_scan->places) {
    const std::uint64_t start = g_scan->linkStartKnown ? g_scan->linkStart : Units(report.start.offset);
    out += ",\"at\":[" + std::to_string(start) + ',' + std::to_string(Units(report.end)) + "],\"tasks\":[" +
           g_scan->listTasks + ']';
    g_scan->listTasks.clear();
    ++g_scan->found;
    --g_scan->rowsLeft;
  }
  out += ",\"chain\":[\"thunderx\"],\"list\":" + std::to_string(report.list);
  AppendField(out, "folder", report.folder);
  AppendField(out, "referer", report.referer);
  if (wrong) {
    out += ",\"error\":";
    AppendJson(out, ErrorOf(report.error, report.cutShort));
  } else {
    AppendWarnings(out, report.warnings);
  }
  out += "}\n";
}

// Writes a link or a task, as `quenlow-cli --scan --utf8 --json` reports
// it: its place, its chain, its warnings, and its address or why it has none.
void WriteRecord(const Found& found, std::string_view address) {
  const links::TaskReport* task = found.task;
  if (g_scan->lines != Scan::Lines::None) {
    // A rejected link or task is an empty line, as quenlow-cli writes it;
    // aria2's file has no empty entries.
    if (!found.error.empty() && g_scan->lines != Scan::Lines::Aria2) g_scan->output += '\n';
    if (found.error.empty() && found.cutShort.empty()) {
      switch (g_scan->lines) {
        case Scan::Lines::Percent: g_scan->output += links::PercentEncoded(address) + '\n'; break;
        case Scan::Lines::Text: g_scan->output += charset::AsUtf8(address) + '\n'; break;
        case Scan::Lines::Aria2:
          g_scan->output += task != nullptr ? downloader::Aria2Lines(address, task->name, task->folder, task->referer).lines
                                            : downloader::Aria2Lines(address, {}, {}, {}).lines;
          break;
        case Scan::Lines::None: break;
      }
    }
  } else if (task != nullptr && g_scan->places) {
    // The extension marks a link where its text lies: a list's tasks, which
    // share one text, go in their list's row.
    std::string& out = g_scan->listTasks;
    out += out.empty() ? "{" : ",{";
    AppendFields(out, found, address);
    out += '}';
  } else if (g_scan->rowsLeft == 0) {
    ++g_scan->found;
  } else {
    ++g_scan->found;
    --g_scan->rowsLeft;
    std::string& out = g_scan->output;
    out += "{\"line\":" + std::to_string(found.start.line) + ",\"column\":" + std::to_string(found.start.column);
    if (g_scan->places) {
      const std::uint64_t start = g_scan->linkStartKnown ? g_scan->linkStart : Units(found.start.offset);
      out += ",\"at\":[" + std::to_string(start) + ',' + std::to_string(Units(found.end)) + ']';
    }
    out += ',';
    AppendFields(out, found, address);
    out += "}\n";
  }
}

// The link or list just ended.
void EndLink() {
  links::LinkReader& reader = g_scan->reader;
  if (reader.Finish(g_scan->address)) {
    if (reader.isList()) {
      WriteListRow(reader.list());
    } else {
      const links::LinkReport& link = reader.report();
      WriteRecord({link.chain, link.warnings, link.error, link.cutShort, link.start, link.end, nullptr},
                  g_scan->address.text);
    }
  }
  reader.NextLink();
  g_scan->address.text.clear();
  g_scan->linkStartKnown = false;
}

}  // namespace

extern "C" {

// Messages in Chinese (1) or English (0).
EMSCRIPTEN_KEEPALIVE void quenlow_language(int chinese) { messages::SpeakChinese(chinese != 0); }

// A new text to scan, from its first line, for what `mode` names (a
// ScanMode), writing at most `rows` rows.
EMSCRIPTEN_KEEPALIVE void quenlow_scan_begin(int mode, double rows) {
  delete g_scan;
  g_scan = new Scan;
  switch (static_cast<ScanMode>(mode)) {
    case ScanMode::Text: g_scan->lines = Scan::Lines::Text; break;
    case ScanMode::Percent: g_scan->lines = Scan::Lines::Percent; break;
    case ScanMode::Aria2: g_scan->lines = Scan::Lines::Aria2; break;
    case ScanMode::Places: g_scan->places = true; break;
    case ScanMode::Rows: break;
  }
  g_scan->reader.SetTaskSink(&g_scan->tasks);
  g_scan->rowsLeft = rows > 0 ? static_cast<std::uint64_t>(rows) : 0;
}

// The extension: the `size` bytes put in by quenlow_input are the address of
// the page the text is on, sent as the Referer of what it holds where it is
// a web address (a list's own referer comes first).
EMSCRIPTEN_KEEPALIVE void quenlow_scan_page(std::size_t size) {
  const std::string_view page(g_input.data(), size);
  g_scan->pageReferer = links::IsWebAddress(page) ? std::string(page) : std::string();
}

// The links found so far, rows or counted.
EMSCRIPTEN_KEEPALIVE double quenlow_scan_found() { return static_cast<double>(g_scan->found); }

EMSCRIPTEN_KEEPALIVE char* quenlow_input(std::size_t size) {
  g_input.resize(size);
  return g_input.data();
}

EMSCRIPTEN_KEEPALIVE void quenlow_scan_feed(std::size_t size) {
  std::string_view bytes(g_input.data(), size);
  g_scan->pieceStart += g_scan->pieceSize;
  g_scan->pieceSize = size;
  while (!bytes.empty()) {
    bytes.remove_prefix(g_scan->reader.Feed(bytes, g_scan->address));
    // A link's start is counted while its bytes are at hand.
    if (g_scan->places && !g_scan->linkStartKnown && g_scan->reader.found()) {
      g_scan->linkStart = Units(g_scan->reader.start().offset);
      g_scan->linkStartKnown = true;
    }
    if (g_scan->reader.ended()) EndLink();
  }
}

// The text ended: its last link ends too.
EMSCRIPTEN_KEEPALIVE void quenlow_scan_end() { EndLink(); }

// The JSON lines written since the last call, taken: their bytes and size;
// the bytes their rows point into stay until the next call.
EMSCRIPTEN_KEEPALIVE const char* quenlow_scan_output() {
  g_result.swap(g_scan->output);
  g_scan->output.clear();
  if (g_scan->listTasks.empty()) {
    g_bytes.swap(g_scan->bytes);
    g_scan->bytes.clear();
  } else {
    g_bytes = g_scan->bytes;  // the tasks of a list still open point into them too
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
