// Converts records and scanned links with the link reader, and writes each
// in the form asked for; reports what it could not convert.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/address_store.h"
#include "cli/io.h"
#include "cli/options.h"
#include "cli/output_forms.h"
#include "downloader/aria2_input.h"
#include "cli/seen_addresses.h"
#include "cli/send.h"
#include "links/record_stream.h"
#include "links/scan.h"
#include "messages/messages.h"

namespace quenlow::cli {

class Converter final : public links::ScanItems {
 public:
  Converter(const Options& options, BufferedOutput& out, Output& err);

  // Records.
  void Begin(bool rereadable);
  void Feed(std::string_view bytes);
  // True when the record is to be fed again, through Replay.
  bool End();
  void Record(std::string_view link);
  // A whole record converted at once where it is a plain link, as most are;
  // false, with nothing done, when it is to go through Begin, Feed and End.
  bool FastRecord(std::string_view record);

  // The second pass over a record whose End asked for it: `read` gives the
  // record's bytes again, in pieces, and false when that fails.
  template <class Read>
  bool Replay(Read read) {
    RangeWriter writer(out_, replayCut_);
    std::string_view piece;
    bool ok = true;
    if (options_.window) {
      window_.Reset();
      while (ok && read(piece, ok)) window_.Feed(piece, writer);
      if (ok) window_.Finish(writer);
    } else {
      links::ScanItems unheard;  // what the record holds was said on the first pass
      scan_.Reset();
      while (ok && read(piece, ok)) scan_.Feed(piece, writer, unheard);
      if (ok) scan_.End(writer, unheard);
    }
    if (!ok) return false;
    writer.Finish();
    out_.Put(options_.separator());
    return true;
  }

  // Free text: every link in it is a record.
  void BeginText(std::string name);
  void Scan(std::string_view bytes);
  void EndText();

  // Encoding: one record is one address.
  void Encode(std::string_view address);
  // An address not encoded: its empty records and the reason.
  void Skip(const Text& why, bool counted = true);

  bool failed() const { return failed_; }
  // --send: where aria2's downloads go instead of the output.
  void SendTo(Sender* sender) { sender_ = sender; }
  unsigned long long count() const { return number_; }

 private:
  // What the reader hands out; each is one record, but a list's own, which
  // says only what is wrong with it.
  void Link(const links::LinkReport& link) override;
  void Unusable(const links::LinkReport& link) override;
  void Task(const links::TaskReport& task, std::string_view address) override;
  void List(const links::ListReport& list) override;
  void NoLink() override;

  void ResetStore(bool rereadable);
  // What names the record being written: where it starts, the schemes it
  // was read through, its list and its number there.
  struct Naming {
    links::TextPosition start;
    std::span<const links::Scheme> chain;
    std::uint64_t list = 0, task = 0;  // 0: not of a list; task 0: a list's own
  };
  // Writes a link's address held in the store (`link` null: the window's);
  // true when the record is to be replayed.
  bool EmitAddress(const links::LinkReport* link);
  void CutShort(const std::string& why);
  bool Warn(const std::vector<std::string>& warnings);
  bool WriteForm(std::string_view address);
  void WriteJson(std::string_view address, const std::vector<std::string>& warnings, unsigned mended,
                 const links::TaskReport* task);
  void WriteAria2(std::string_view address, const links::TaskReport* task);
  nlohmann::json Identity() const;
  void Reject(const Text& why);
  void Report(const Text& why);
  void Message(const Text& text);

  const Options& options_;
  BufferedOutput& out_;
  Output& err_;
  links::RecordConverter window_;
  AddressStore store_;
  links::Scan scan_;
  std::optional<SeenAddresses> seen_;  // --unique
  DigestHasher taskDigest_;
  Naming naming_;       // of the record being written
  bool replay_ = false;  // End: the record is to be replayed
  Sender* sender_ = nullptr;
  DisplayCut replayCut_{};
  std::string file_;
  std::string plain_;   // a plain link's decoded text
  std::string formed_;  // an address rewritten for its form; most are written as they are
  downloader::Aria2Input aria2_;  // what aria2 is handed for the last address, its room kept
  unsigned long long number_ = 0;
  bool failed_ = false;
};

}  // namespace quenlow::cli
