#include "cli/converter.h"

#include <optional>
#include <utility>
#include <vector>

#include "codec/base_x_codec.h"
#include "downloader/aria2_input.h"
#include "links/link_writer.h"
#include "conversion/charset.h"
#include "conversion/display.h"

namespace quenlow::cli {
namespace {

// The window's rejection message as UTF-8, for terminals.
// (The window's own words: they stay as they are in every language.)
constexpr const char* kRejectionUtf8 = "链接不合法，应该为“Flashget://”形式";
constexpr const char* kNoLink =
    N_("no Flashget, Thunder or QQDL link (\"Flashget://\", \"thunder://\" or \"qqdl://\")");

constexpr links::Scheme kFlashget[] = {links::Scheme::Flashget}, kList[] = {links::Scheme::List};

}  // namespace

Converter::Converter(const Options& options, BufferedOutput& out, Output& err)
    : options_(options), out_(out), err_(err), store_(options.separator()), scan_(options.scan) {
  if (options.unique) seen_.emplace();
}

void Converter::ResetStore(bool rereadable) {
  store_.Reset(rereadable && !options_.textForm(), options_.textForm(), seen_.has_value());
}

void Converter::Begin(bool rereadable) {
  ++number_;
  naming_ = {};
  if (options_.window) naming_.chain = kFlashget;
  if (options_.window) {
    window_.Reset();
  } else {
    scan_.Reset();
  }
  ResetStore(rereadable);
}

void Converter::Feed(std::string_view bytes) {
  if (options_.window) return window_.Feed(bytes, store_);
  scan_.Feed(bytes, store_, *this);
}

bool Converter::End() {
  replay_ = false;
  if (!options_.window) {
    scan_.End(store_, *this);
  } else if (window_.Finish(store_)) {
    replay_ = EmitAddress(nullptr);
  } else {
    Reject(Text::Verbatim(kRejectionUtf8));
  }
  return replay_;
}

void Converter::Record(std::string_view link) {
  if (FastRecord(link)) return;
  Begin(false);
  Feed(link);
  End();
}

void Converter::BeginText(std::string name) {
  file_ = std::move(name);
  scan_.Reset();
  ResetStore(false);
}

void Converter::Scan(std::string_view bytes) { scan_.Feed(bytes, store_, *this); }

void Converter::EndText() { scan_.End(store_, *this); }

void Converter::Encode(std::string_view address) {
  ++number_;
  std::string bytes(address);
  if (options_.gbk) {
    std::optional<std::string> gbk = charset::Utf8ToGb18030(address);
    if (!gbk) return Skip(messages::NotUtf8ForGbk(), false);
    bytes = std::move(*gbk);
  }
  for (const links::Scheme scheme : options_.encode) {
    std::string link = links::EncodeLink(scheme, bytes);
    if (const char* why = links::RoundTripFault(scheme, link, bytes)) {
      Report(messages::CannotWrite(links::SchemeName(scheme), why));
      link.clear();
    }
    out_.Write(link);
    out_.Put(options_.separator());
  }
}

void Converter::Skip(const Text& why, bool counted) {
  if (counted) ++number_;
  for (std::size_t i = 0; i < options_.encode.size(); ++i) out_.Put(options_.separator());
  Report(why);
}

void Converter::NoLink() { Reject(Text::Fixed(kNoLink)); }

void Converter::Link(const links::LinkReport& link) {
  naming_ = {link.start, link.chain};
  if (options_.scan) ++number_;  // in records, Begin counted it
  replay_ = EmitAddress(&link);
  if (options_.scan) ResetStore(false);
}

void Converter::Unusable(const links::LinkReport& link) {
  naming_ = {link.start, link.chain};
  if (options_.scan) ++number_;
  if (!link.error.empty()) {
    Reject(Text::Fixed(link.error));
  } else {
    CutShort(link.cutShort);  // a fragment of a link, as pages show long ones: no address to write
  }
  if (options_.scan) ResetStore(false);
}

bool Converter::EmitAddress(const links::LinkReport* link) {
  if (seen_ && !seen_->Insert(store_.digest())) return false;  // written where first found
  if (link != nullptr && !Warn(link->warnings)) return false;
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
    static const std::vector<std::string> kNone;
    WriteJson(*address, link != nullptr ? link->warnings : kNone, link != nullptr ? link->mended : 0, nullptr);
  } else if (options_.aria2 || options_.send) {
    WriteAria2(*address, nullptr);
  } else if (!WriteForm(*address)) {
    Reject(messages::SeparatorInAddress(options_.null));
  }
  return false;
}

// Says a record's warnings; false when --strict makes the first one an
// error, and the record is rejected.
bool Converter::Warn(const std::vector<std::string>& warnings) {
  if (warnings.empty()) return true;
  if (options_.strict) {
    Reject(Text::Format(N_("%s (an error with --strict)"), {Text::Fixed(warnings.front())}));
    return false;
  }
  for (const std::string& warning : warnings) {
    Message(messages::Warning(Text::Fixed(warning)));
  }
  return true;
}

void Converter::Task(const links::TaskReport& report, std::string_view address) {
  naming_ = {report.start, report.chain, report.list, report.task};
  if (options_.scan) ++number_;  // in records, the record holding the list is counted
  if (!report.error.empty()) {
    Reject(Text::Fixed(report.error));
  } else if (seen_ && [&] {
               taskDigest_.Reset();
               taskDigest_.Update(address);
               return !seen_->Insert(taskDigest_.Finish());
             }()) {
    // written where first found
  } else if (Warn(report.warnings)) {
    if (options_.json) {
      WriteJson(address, report.warnings, report.mended, &report);
    } else if (options_.aria2 || options_.send) {
      WriteAria2(address, &report);
    } else if (!WriteForm(address)) {
      Reject(messages::SeparatorInAddress(options_.null));
    }
  }
}

// The end of a task list, whose tasks are written: what is wrong with it.
void Converter::List(const links::ListReport& report) {
  naming_ = {report.start, kList, report.list, 0};
  for (const std::string& warning : report.warnings) {
    Message(messages::Warning(Text::Fixed(warning)));
    failed_ = failed_ || options_.strict;
  }
  if (!report.error.empty()) {
    if (options_.scan) ++number_;
    Reject(Text::Fixed(report.error));
  } else if (!report.cutShort.empty()) {
    CutShort(report.cutShort);  // its tasks so far are written; the rest is not in the text
  }
  if (options_.scan) ResetStore(false);
}

// A link or list cut short is said (an error only with --strict), and in
// JSON is an object with its error; nothing else is written for it.
void Converter::CutShort(const std::string& cutShort) {
  const Text why = messages::CutShort(cutShort);
  Message(messages::Warning(why));
  failed_ = failed_ || options_.strict;
  if (options_.json) {
    nlohmann::json object = Identity();
    object["error"] = why.english;
    out_.Write(JsonLine(object));
  }
}

void Converter::WriteJson(std::string_view address, const std::vector<std::string>& warnings, unsigned mended,
                          const links::TaskReport* task) {
  nlohmann::json object = Identity();
  object["address"] = charset::AsUtf8(address);
  object["bytes"] = codec::EncodeBase64String(address);
  object["display"] = charset::AsUtf8(ShortenForDisplay(std::string(address), DisplayLimit));
  object["warnings"] = warnings;
  object["mended"] = MendedList(mended);
  if (task != nullptr) {
    if (!task->name.empty()) object["name"] = task->name;
    if (!task->folder.empty()) object["folder"] = task->folder;
    if (!task->path.empty()) object["path"] = task->path;
    if (!task->referer.empty()) object["referer"] = task->referer;
  }
  out_.Write(JsonLine(object));
}

// aria2's input file: the address and, indented, what it is saved as.
void Converter::WriteAria2(std::string_view address, const links::TaskReport* task) {
  downloader::Aria2Input& input = aria2_;
  downloader::Aria2Lines(input, address, task);
  if (input.why != nullptr) {
    Message(Text::Format(sender_ != nullptr ? N_("not sent to aria2: %s") : N_("not written for aria2: %s"),
                         {Text::Fixed(input.why)}));
    return;
  }
  for (const char* warning : input.warnings) Message(messages::Warning(Text::Fixed(warning)));
  if (sender_ == nullptr) return out_.Write(input.lines);
  sender_->Add({input.uri, input.out, input.referer});
}

// The address in the text forms asked for, and the separator; false (and
// nothing written) when the record separator is in what would be written.
bool Converter::WriteForm(std::string_view address) {
  std::string_view text = address;
  if (options_.display) text = formed_ = ShortenForDisplay(text, DisplayLimit);
  if (options_.utf8) text = formed_ = charset::AsUtf8(text);
  if (options_.percent) text = formed_ = PercentEncoded(text);
  if (text.find(options_.separator()) != std::string_view::npos) return false;
  out_.Write(text);
  out_.Put(options_.separator());
  return true;
}

// Links one a line, the text users have most, go through here. This and
// the functions it calls are marked hot, which keeps them together apart from
// the rest: as code elsewhere came and went, where they landed moved this
// path's time by a fifth (1,000,000 links: 88 to 110 ms, the code unchanged).
[[gnu::hot]] bool Converter::FastRecord(std::string_view record) {
  if (options_.window || options_.json || options_.aria2 || options_.send) return false;
  // An address holding the separator is the general path's to report.
  const std::optional<links::PlainLink> link = links::ReadPlainLink(record, options_.separator(), plain_);
  if (!link) return false;
  if (!options_.textForm() && !options_.display) {
    out_.Write(link->address);
    out_.Put(options_.separator());
  } else if (!WriteForm(link->address)) {
    return false;
  }
  ++number_;
  return true;
}

// What names the record in JSON: its number, where it was found, its links.
nlohmann::json Converter::Identity() const {
  const Naming& naming = naming_;
  nlohmann::json object;
  object["record"] = number_;
  if (options_.scan) {
    object["file"] = file_;
    object["line"] = naming.start.line;
    object["column"] = naming.start.column;
  }
  nlohmann::json chain = nlohmann::json::array();
  for (const links::Scheme s : naming.chain) chain.push_back(links::SchemeName(s));
  if (!chain.empty()) object["scheme"] = chain.front();
  object["chain"] = chain;
  // Which list a task came from (the lists the run met, counted from 1), and
  // which of its tasks it is.
  if (naming.list != 0) {
    object["list"] = naming.list;
    if (naming.task != 0) object["task"] = naming.task;
  }
  return object;
}

// An empty record (or a JSON object saying why) and a message.
void Converter::Reject(const Text& why) {
  Report(why);
  if (options_.json) {
    nlohmann::json object = Identity();
    object["error"] = why.english;
    out_.Write(JsonLine(object));
  } else if (!options_.aria2 && !options_.send) {  // aria2's input file has no empty entries
    out_.Put(options_.separator());
  }
}

void Converter::Report(const Text& why) {
  failed_ = true;
  Message(why);
}

void Converter::Message(const Text& text) {
  const Naming& naming = naming_;
  std::string name = options_.scan ? file_ + ":" + std::to_string(naming.start.line) + ":" +
                                         std::to_string(naming.start.column)
                                   : "record " + std::to_string(number_);
  if (naming.task != 0) name += ": task " + std::to_string(naming.task);
  err_.Write("quenlow-cli: " + name + ": " + text.localized + "\n");
}

}  // namespace quenlow::cli
