// Reading the download links people paste: Flashget, Thunder and QQDL, in a
// record or anywhere in free text, as bytes arrive in pieces of any size.
//
// A link is the leftmost of the three prefixes (any letter case) and the
// Base64 payload after it, read by the lenient decoder. Flashget's decoded
// text loses its "[FLASHGET]" markers, Thunder's one leading "AA" and one
// trailing "ZZ"; QQDL's is the address as it stands. An address that is
// itself such a link is read again, up to MaxNesting levels.
//
// What is mended, because it can be read without guessing: percent-encoded
// bytes ("%2B", "thunder%3A%2F%2F") and HTML character references
// ("&#43;", "&amp;", "&colon;") stand for the byte they encode, in the prefix
// and in the payload, and the URL-safe symbols '-' and '_' for '+' and '/'.
// What looks wrong but still converts is a warning.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/forms.h"
#include "links/record_stream.h"
#include "links/reports.h"
#include "links/text_search.h"

namespace quenlow::links {

inline constexpr int MaxNesting = 8;

// Whether an address's first bytes are shaped as an address's are, fed as
// they are written.
class AddressShape {
 public:
  void Feed(std::string_view bytes);
  bool shaped() const { return state_ == State::Shaped; }

 private:
  static constexpr std::size_t kLastColon = 254;  // a longer scheme is none
  enum class State { Start, Backslash, Unc, Scheme, Colon, Shaped, None };
  State state_ = State::Start;
  std::size_t seen_ = 0;
};

// A record read at once, when it is the plain case that most are: a link from
// its first byte, the prefix spelled plainly, a payload of standard Base64
// symbols and line breaks only (ended by the record or a byte that is no
// escape: '=', '&' and a digit, a blank…), a whole frame, no link inside
// and no `separator` in the address. What LinkReader gives such a record:
// its address, one scheme, no warning, nothing mended. Nothing when the
// record needs the general reader. The address lies in `scratch`.
struct PlainLink {
  Scheme scheme;
  std::string_view address;
};
// `kernel`: Plain for the plain search, any other for the vector one.
std::optional<PlainLink> ReadPlainLink(std::string_view record, char separator, std::string& scratch,
                                       SearchKernel kernel = SearchKernel::Sse2);

// The scheme whose prefix `text` starts with, spelled plainly in any letter
// case, a task list's included; nothing when it starts with none.
std::optional<Scheme> SchemeAt(std::string_view text);

class LinkReader {
 public:
  // `scanning`: the input is free text holding any number of links, each of
  // which ends where its payload or its line does; otherwise it is one
  // record, whose first link is all that counts and whose payload may go on
  // after a line break. `kernel` finds where a link may start; every kernel
  // finds the same links.
  explicit LinkReader(bool scanning = false, SearchKernel kernel = BestSearchKernel());
  ~LinkReader();
  LinkReader(const LinkReader&) = delete;
  LinkReader& operator=(const LinkReader&) = delete;

  // A new record, or a new text to scan from its first line.
  void Reset();
  // Reads on. The address's bytes go to `sink` as they are known. Returns how
  // many bytes of `bytes` were read: all of them, unless scanning and a link
  // ended (then Finish it, call NextLink, and feed the rest), or a list's
  // prefix was read.
  std::size_t Feed(std::string_view bytes, AddressSink& sink);
  // The outermost link's payload has ended; what follows is not part of it.
  bool ended() const;
  // The record or the scanned link is over: gives the last of the address.
  // False when no link was found (nothing went to `sink`).
  bool Finish(AddressSink& sink);
  // Scanning: looks for the next link, on from where the last one ended.
  void NextLink();

  // A link or a task list was found (its prefix read); which of the two.
  // A list's text is not the link reader's: Feed stops after its prefix, and
  // its reader is handed what follows, which is Passed here.
  bool found() const { return found_; }
  bool isList() const { return inList_; }
  // Where what was found starts (scanning).
  const TextPosition& start() const { return report_.start; }
  // The link's report; a list's prefix's (its start, what was mended in it).
  const LinkReport& report() const { return report_; }
  // The offset in the text of the next byte to read.
  std::uint64_t offset() const { return chunkOffset_; }
  // The next bytes of the text were read by a list's reader: lines and
  // offsets are counted past them.
  void Passed(std::string_view bytes);

 private:
  struct Level;
  struct Logical {
    char byte;
    std::uint64_t at;  // offset of its first raw byte
    unsigned mended;   // the Mended flag of the escape it was read from
  };
  void Take(char raw, std::uint64_t at, AddressSink& sink);
  void PayloadEndedAt(std::uint64_t at, bool padding);
  TextPosition PositionOf(std::uint64_t offset);
  void CountTo(std::uint64_t offset);
  void Out(AddressSink& sink, std::string_view bytes);
  const char* CutShort();
  void Seek(const Logical& logical);
  void StartLevel(std::size_t index, Scheme scheme);
  std::size_t DecodeRun(std::size_t index, std::string_view bytes, AddressSink& sink);
  void FeedPayload(std::size_t index, std::string_view bytes, AddressSink& sink);
  void PayloadByte(std::size_t index, char byte, AddressSink& sink);
  void Decoded(std::size_t index, std::string_view bytes, AddressSink& sink);
  void HoldTail(std::size_t index, std::string_view text, AddressSink& sink);
  void Address(std::size_t index, std::string_view bytes, AddressSink& sink);
  void FinishLevel(std::size_t index, AddressSink& sink);
  void StartList();

  const bool scanning_;
  const SearchKernel kernel_;
  std::vector<std::unique_ptr<Level>> levels_;  // levels_[0] is the outermost
  std::size_t active_ = 0;                      // levels in use
  bool found_ = false;
  Base64Padding padding_;  // scanning: the outer payload ended at '=', which a second may follow
  std::array<std::size_t, 4> matched_{};            // per scheme, of its prefix
  std::array<Logical, 16> recent_{};                // the last logical bytes sought through
  std::uint64_t logicalCount_ = 0;
  // Scanning: lines are counted in bulk, up to where a position is wanted.
  std::string_view chunk_;           // the bytes Feed reads
  std::uint64_t chunkOffset_ = 0;    // the offset of its first byte
  std::uint64_t counted_ = 0;        // line breaks are counted before this offset
  std::uint64_t line_ = 1, lineStart_ = 0;
  // Scanning: no line break from lineFrom_ to lineTo_ (offsets in the text),
  // and one at lineTo_ where lineBreak_: a line's links are searched once.
  bool lineBreak_ = false;
  std::uint64_t lineFrom_ = 0, lineTo_ = 0;
  std::size_t LineEndFrom(std::string_view bytes, std::uint64_t base, std::size_t i);
  AddressShape shape_;               // of the innermost address written
  std::vector<Logical> batch_;
  LinkReport report_;
  bool inList_ = false;  // a list's prefix was read
};

}  // namespace quenlow::links
