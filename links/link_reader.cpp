#include "links/link_reader.h"

#include <algorithm>
#include <cstring>

#include "codec/base_x_codec.h"
#include "conversion/byte_string.h"
#include "conversion/link_conversion.h"
#include "links/forms.h"
#include "messages/mark.h"

namespace quenlow::links {
namespace {

constexpr std::size_t kSlice = 64 * 1024;  // payload decoded per step
// The prefixes as compared: upper case, indexed by Scheme. A task list's
// shares Thunder's first letters.
constexpr std::array<std::string_view, 4> kPrefixes{"FLASHGET://", "THUNDER://", "QQDL://", "THUNDERX://"};
constexpr std::size_t kList = static_cast<std::size_t>(Scheme::List);
constexpr std::size_t kListFork = 7;  // where "THUNDERX://" leaves "THUNDER://"
constexpr const char* kNoAa = N_("the Thunder text does not start with \"AA\"");

// KMP fall-backs: for each matched length, the longest proper prefix of the
// prefix that is also a suffix of what was matched ("QQ" after "QQQ").
struct Fallbacks {
  std::array<std::array<std::size_t, 12>, 4> table{};
  Fallbacks() {
    for (std::size_t s = 0; s < kPrefixes.size(); ++s) {
      const std::string_view p = kPrefixes[s];
      std::size_t k = 0;
      for (std::size_t i = 1; i < p.size(); ++i) {
        while (k > 0 && p[i] != p[k]) k = table[s][k - 1];
        if (p[i] == p[k]) ++k;
        table[s][i] = k;
      }
    }
  }
};
const Fallbacks& PrefixFallbacks() {
  static const Fallbacks fallbacks;
  return fallbacks;
}

// Bytes that can begin a prefix or an escape; the search skips all others.
constexpr std::array<bool, 256> kStarts = [] {
  std::array<bool, 256> starts{};
  for (const char c : std::string_view("FfTtQq%&")) starts[static_cast<unsigned char>(c)] = true;
  return starts;
}();

// Flashget's marker as the text holds it.
constexpr std::string_view kMarker = "[FLASHGET]";
static_assert([] {
  for (std::size_t i = 0; i < kMarker.size(); ++i) {
    const char c = PayloadMarker[i];
    if (kMarker[i] != (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c)) return false;
  }
  return kMarker.size() == PayloadMarker.size();
}());

}  // namespace

// A scheme (a letter, then letters, digits, '+', '-' or '.') and ':' with at
// least one byte after it, or a UNC path; a drive path is shaped as a scheme.
// Decided from the first bytes as they come, so that nothing is copied.
void AddressShape::Feed(std::string_view bytes) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (const char c : bytes) {
    switch (state_) {
      case State::Start: state_ = c == '\\' ? State::Backslash : letter(c) ? State::Scheme : State::None; break;
      case State::Backslash: state_ = c == '\\' ? State::Unc : State::None; break;
      case State::Scheme:
        if (seen_ > kLastColon) {
          state_ = State::None;
        } else if (c == ':') {
          state_ = State::Colon;
        } else if (!(letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
          state_ = State::None;
        }
        break;
      case State::Unc:
      case State::Colon: state_ = State::Shaped; break;
      case State::Shaped:
      case State::None: return;
    }
    ++seen_;
  }
}

namespace {

constexpr int kUndecided = -1;
constexpr int kNoPrefix = -2;
constexpr std::size_t kLongestPrefix = kPrefixes[0].size();

static_assert(kPrefixes[0][0] != kPrefixes[1][0] && kPrefixes[1][0] != kPrefixes[2][0] &&
              kPrefixes[0][0] != kPrefixes[2][0]);

// Which prefix starts `text`: its index; kNoPrefix when none can; kUndecided
// when that is not known yet, because the text ends first or, with
// `escapes`, a '%' or '&' may spell the rest. A task list's only with `lists`.
int PrefixAt(std::string_view text, bool escapes, bool lists = false) {
  // The links' prefixes begin with different letters: the first byte names
  // the one to compare; a list's leaves Thunder's at its 'X'.
  if (text.empty() || (escapes && (text[0] == '%' || text[0] == '&'))) return kUndecided;
  const char first = bytes::UpperCase(text[0]);
  std::size_t s = 0;
  while (s < kList && kPrefixes[s][0] != first) ++s;
  if (s == kList) return kNoPrefix;
  std::string_view p = kPrefixes[s];
  for (std::size_t k = 1; k < p.size(); ++k) {
    if (k == text.size() || (escapes && (text[k] == '%' || text[k] == '&'))) return kUndecided;
    const char c = bytes::UpperCase(text[k]);
    if (c == p[k]) continue;
    if (!(lists && k == kListFork && s == static_cast<std::size_t>(Scheme::Thunder) && c == kPrefixes[kList][k])) {
      return kNoPrefix;
    }
    s = kList;
    p = kPrefixes[kList];
  }
  return static_cast<int>(s);
}

// Whether a prefix can have begun before a pivot that follows `before`.
// Between the last search and the pivot no escape stands, so such a prefix
// is spelled plainly up to it: `before` is one of its letters.
bool MayLeadTo(char before) {
  const char c = bytes::UpperCase(before);
  return c >= 'A' && c <= 'Z';
}

// At an escape's first byte, with nothing held and nothing of a prefix
// matched: how many bytes the reader passes over and is back in that state,
// because they are an escape of a byte no prefix begins with, or because the
// first byte stands for itself once the escape fails (the rest is read
// afresh). 0 when `text` ends first or the escape gives a prefix's first
// byte. Follows the escapes reader's rules exactly.
std::size_t PassOverEscape(std::string_view text) {
  const Escape escape = ReadEscape(text);
  switch (escape.kind) {
    case Escape::Kind::Open: return 0;
    case Escape::Kind::None: return 1;
    case Escape::Kind::Whole: {
      const char c = bytes::UpperCase(escape.value);
      return c == kPrefixes[0][0] || c == kPrefixes[1][0] || c == kPrefixes[2][0] ? 0 : escape.length;
    }
  }
  return 0;
}

// Whether `text` holds the byte `a` or the byte `b`: one pass for two
// questions asked of every address.
bool HoldsEither(SearchKernel kernel, std::string_view text, char a, char b) {
  return FindAnyOf(kernel, text.data(), text.size(), a, b, b, b) != text.size();
}

// Which prefix `text` starts with, spelled plainly in any letter case; -1
// when none. A letter folds by its 0x20 bit alone (no other byte has the same
// fold), ':' and '/' match exactly: no per-byte branch on the case.
int PlainPrefixAt(std::string_view text) {
  if (text.empty()) return -1;
  const char first = bytes::UpperCase(text[0]);
  std::size_t s = 0;
  while (s < kList && kPrefixes[s][0] != first) ++s;
  if (s == kList || text.size() < kPrefixes[s].size()) return -1;
  for (std::size_t k = 0; k < kPrefixes[s].size(); ++k) {
    const char fold = kPrefixes[s][k] >= 'A' ? 0x20 : 0;
    if ((text[k] | fold) != (kPrefixes[s][k] | fold)) return -1;
  }
  return static_cast<int>(s);
}

}  // namespace

// Hot: on the path of links one a line (see quenlow-cli's Converter::FastRecord).
[[gnu::hot]] std::optional<PlainLink> ReadPlainLink(std::string_view record, char separator, std::string& scratch,
                                       SearchKernel kernel) {
  const int prefix = PlainPrefixAt(record);
  if (prefix < 0) return std::nullopt;
  const Scheme scheme = Schemes[static_cast<std::size_t>(prefix)];
  const std::string_view payload = record.substr(kPrefixes[static_cast<std::size_t>(prefix)].size());
  if (const std::size_t bound = Base64DecodedBound(payload.size()); scratch.size() < bound) scratch.resize(bound);
  std::uint32_t accumulator = 0;
  std::int32_t bitCount = 0;
  bool stopped = false;
  std::size_t stopAt = 0;
  const std::size_t size = codec::DecodeBase64Piece(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                                    reinterpret_cast<std::uint8_t*>(scratch.data()),
                                                    payload.size(), accumulator, bitCount, stopped, &stopAt);
  // What ended the payload must end it for good, as the general reader sees it.
  if (stopped && PayloadMayGoOn(payload.substr(stopAt))) return std::nullopt;
  if (bitCount == 6) return std::nullopt;  // 4n+1 symbols: a warning, which the general reader says
  std::string_view text(scratch.data(), size);
  switch (scheme) {
    case Scheme::Flashget:
      // Markers at both ends and none between: removing them leaves the middle.
      if (text.size() < 2 * kMarker.size() || !text.starts_with(kMarker) || !text.ends_with(kMarker)) return std::nullopt;
      text = text.substr(kMarker.size(), text.size() - 2 * kMarker.size());
      break;
    case Scheme::Thunder:
      if (text.size() < 4 || !text.starts_with("AA") || !text.ends_with("ZZ")) return std::nullopt;
      text = text.substr(2, text.size() - 4);
      break;
    case Scheme::Qqdl: break;
    case Scheme::List: return std::nullopt;  // never a plain link's
  }
  // A link inside, or the start of one, is the general reader's; so is a
  // marker in Flashget's text, or the separator, which the caller reports.
  if (PrefixAt(text, false) != kNoPrefix) return std::nullopt;
  if (HoldsEither(kernel, text, separator, scheme == Scheme::Flashget ? '[' : separator)) {
    if (text.find(separator) != std::string_view::npos || text.find(kMarker) != std::string_view::npos) {
      return std::nullopt;
    }
  }
  return PlainLink{scheme, text};
}

std::optional<Scheme> SchemeAt(std::string_view text) {
  const int prefix = PrefixAt(text, false, true);
  if (prefix < 0) return std::nullopt;
  return prefix == static_cast<int>(kList) ? Scheme::List : Schemes[static_cast<std::size_t>(prefix)];
}

std::string_view SchemeName(Scheme scheme) {
  switch (scheme) {
    case Scheme::Flashget: return "flashget";
    case Scheme::Thunder: return "thunder";
    case Scheme::Qqdl: return "qqdl";
    case Scheme::List: return "thunderx";
  }
  return "?";
}

std::string_view SchemePrefix(Scheme scheme) {
  switch (scheme) {
    case Scheme::Flashget: return LinkPrefix;
    case Scheme::Thunder: return "thunder://";
    case Scheme::Qqdl: return "qqdl://";
    case Scheme::List: return "thunderx://";
  }
  return {};
}

struct LinkReader::Level {
  explicit Level(SearchKernel kernel) : markers(kernel) {}
  Scheme scheme = Scheme::Flashget;
  Unescaper escapes;
  Base64Payload payload;
  std::string scratch;
  MarkerStripper markers;  // Flashget
  std::string head, tail;  // Thunder: "AA" is looked for in head, "ZZ" held in tail
  bool headDone = false;
  enum class Next { Undecided, Plain, Nested, Dropped } next = Next::Undecided;
  std::string lead;  // the address's first bytes, while they may still be a prefix
  std::string first, last;  // scanning Flashget: the text's first and last bytes, for its markers
  std::uint64_t decoded = 0;  // scanning Flashget: bytes of text
  const char* unclosed = nullptr;  // scanning: why the frame is not whole; null when it is
  bool whole = false;  // scanning: the frame is whole, so nothing of the link is missing

  // Field by field, keeping the buffers: a fresh state assigned whole cost
  // a scan of chat text 1 to 3% more instructions.
  void Start(Scheme s, bool freshEscapes) {
    scheme = s;
    if (freshEscapes) escapes.Reset();
    payload.Reset();
    markers.Reset();
    head.clear();
    tail.clear();
    headDone = false;
    next = Next::Undecided;
    lead.clear();
    first.clear();
    last.clear();
    decoded = 0;
    unclosed = nullptr;
    whole = false;
  }
};

namespace {

// Hands a level's text on, as MarkerStripper gives it.
template <class Fn>
class FnSink final : public AddressSink {
 public:
  explicit FnSink(Fn fn) : fn_(fn) {}
  void Append(std::string_view bytes) override { fn_(bytes); }

 private:
  Fn fn_;
};

}  // namespace

LinkReader::LinkReader(bool scanning, SearchKernel kernel) : scanning_(scanning), kernel_(kernel) {
  // Inner levels are made when a link first nests that deep: most never do.
  levels_.push_back(std::make_unique<Level>(kernel_));
  Reset();
}

LinkReader::~LinkReader() = default;

void LinkReader::Reset() {
  chunkOffset_ = counted_ = lineStart_ = 0;
  line_ = 1;
  lineFrom_ = lineTo_ = 0;
  lineBreak_ = false;
  NextLink();
}

void LinkReader::NextLink() {
  found_ = false;
  padding_.Reset();
  inList_ = false;
  active_ = 0;
  matched_.fill(0);
  logicalCount_ = 0;
  levels_[0]->escapes.Reset();
  report_.Clear();
  shape_ = {};
}

bool LinkReader::ended() const {
  return found_ && !inList_ && levels_[0]->payload.stopped() && !padding_.open();
}

void LinkReader::CountTo(std::uint64_t offset) {
  if (offset <= counted_) return;
  const std::size_t from = static_cast<std::size_t>(counted_ - chunkOffset_);
  const std::size_t to = static_cast<std::size_t>(offset - chunkOffset_);
  const LineBreaks breaks = CountLineBreaks(kernel_, chunk_.data() + from, to - from);
  if (breaks.count != 0) {
    line_ += breaks.count;
    lineStart_ = counted_ + breaks.afterLast;
  }
  counted_ = offset;
}

// A prefix holds no line break, so where one is found is on the line counted
// to its end.
TextPosition LinkReader::PositionOf(std::uint64_t offset) {
  CountTo(offset);
  return {line_, offset - lineStart_ + 1, offset};
}

// The index in `bytes` (at `base` in the text) of the first line break at or
// after `i`, or its size: a line is searched once for all its links, and a
// line searched to the end of what was read without a break is searched on
// from there.
inline std::size_t LinkReader::LineEndFrom(std::string_view bytes, std::uint64_t base, std::size_t i) {
  const std::uint64_t at = base + i, end = base + bytes.size();
  if (!(at >= lineFrom_ && at <= lineTo_)) {
    lineBreak_ = false;
    lineFrom_ = lineTo_ = at;
  }
  if (!lineBreak_ && lineTo_ < end) {
    const std::size_t from = static_cast<std::size_t>(lineTo_ - base);
    lineTo_ = base + from + FindLineBreak(kernel_, bytes.substr(from));
    lineBreak_ = lineTo_ < end;
  }
  return static_cast<std::size_t>(std::min(lineTo_, end) - base);
}

std::size_t LinkReader::Feed(std::string_view bytes, AddressSink& sink) {
  chunk_ = bytes;
  const std::uint64_t base = chunkOffset_;
  std::size_t i = 0;
  std::size_t plainUntil = 0;  // the plain search runs below this index
  constexpr std::size_t kUnknown = std::string_view::npos;
  std::size_t lineEnd = kUnknown;  // of the line at i: its '\r' or '\n', or the end of `bytes`
  while (i < bytes.size()) {
    if (ended()) {
      if (!scanning_) i = bytes.size();
      break;
    }
    if (inList_) break;  // the list's text is the scan's to read
    if (padding_.open()) {
      // A second '=' ends a payload as one does: the link's text takes it.
      const std::size_t taken = padding_.Take(bytes.substr(i));
      i += taken;
      report_.end += taken;
      continue;
    }
    Level& outer = *levels_[0];
    const bool idle = !found_ && !outer.escapes.pending() && (matched_[0] | matched_[1] | matched_[2] | matched_[3]) == 0;
    if (idle) {
      if (kernel_ != SearchKernel::Plain && i >= plainUntil) {
        // Further than the longest prefix before the next pivot, no prefix
        // can start or be undecided: the plain search would pass over it all.
        const std::size_t pivot = i + FindPivot(kernel_, bytes.data() + i, bytes.size() - i);
        if (pivot == bytes.size() || (pivot > i && MayLeadTo(bytes[pivot - 1]))) {
          i = std::max(i, pivot >= kLongestPrefix ? pivot - kLongestPrefix : 0);
        } else {
          i = pivot;
        }
        plainUntil = pivot + 1;
      }
      const std::size_t limit = kernel_ == SearchKernel::Plain ? bytes.size() : std::min(bytes.size(), plainUntil);
      while (i < limit && !kStarts[static_cast<unsigned char>(bytes[i])]) ++i;
      if (i == limit) continue;
      // The common case, a prefix written plainly, is taken whole; a byte no
      // prefix starts at is passed over.
      const int plain = PrefixAt(bytes.substr(i), true, true);
      if (plain >= 0) {
        if (scanning_) report_.start = PositionOf(base + i);
        found_ = true;
        if (plain == static_cast<int>(kList)) {
          StartList();
        } else {
          StartLevel(0, Schemes[static_cast<std::size_t>(plain)]);
        }
        i += kPrefixes[static_cast<std::size_t>(plain)].size();
        continue;
      }
      if (plain == kNoPrefix) {
        ++i;
        continue;
      }
      if (kernel_ != SearchKernel::Plain && (bytes[i] == '%' || bytes[i] == '&')) {
        if (const std::size_t over = PassOverEscape(bytes.substr(i)); over != 0) {
          i += over;
          continue;
        }
      }
    } else if (found_ && !outer.escapes.pending()) {
      std::string_view rest = bytes.substr(i);
      // In free text a line break ends the payload; a record may wrap.
      bool lineEnds = false;
      if (scanning_) {
        // Found once for the links a line holds.
        if (lineEnd == kUnknown || lineEnd < i) lineEnd = LineEndFrom(bytes, base, i);
        lineEnds = lineEnd != bytes.size();
        rest = rest.substr(0, lineEnd - i);
      }
      const std::size_t taken = DecodeRun(0, rest, sink);
      i += taken;
      if (outer.payload.stopped()) {
        PayloadEndedAt(base + i - 1, bytes[i - 1] == '=');  // the run took the byte that ended it
      } else if (lineEnds && taken == rest.size()) {
        outer.payload.Stop();
        report_.end = base + i;
      }
      if (i == bytes.size() || outer.payload.stopped()) continue;
    }
    Take(bytes[i], base + i, sink);
    ++i;
  }
  if (scanning_) CountTo(base + i);
  chunkOffset_ = base + i;
  return i;
}

// The outer payload ended at the byte at `at`; a plain '=' there is padding,
// the link's own, which a second may follow.
void LinkReader::PayloadEndedAt(std::uint64_t at, bool padding) {
  padding_.Reset();
  if (scanning_ && padding) padding_.Take("=");
  report_.end = padding ? at + 1 : at;
}

void LinkReader::Take(char raw, std::uint64_t at, AddressSink& sink) {
  batch_.clear();
  levels_[0]->escapes.Feed(raw, at, [this](char c, std::uint64_t p, unsigned m) { batch_.push_back({c, p, m}); });
  for (const Logical& logical : batch_) {
    if (inList_) break;  // a list's text is its own reader's, from the next byte
    if (!found_) {
      Seek(logical);
    } else if (!levels_[0]->payload.stopped()) {
      report_.mended |= logical.mended;
      PayloadByte(0, logical.byte, sink);
      if (levels_[0]->payload.stopped()) PayloadEndedAt(logical.at, logical.byte == '=' && logical.mended == MendedNothing);
    }
  }
}

void LinkReader::Seek(const Logical& logical) {
  recent_[logicalCount_ % recent_.size()] = logical;
  ++logicalCount_;
  const char c = bytes::UpperCase(logical.byte);
  const auto& fallbacks = PrefixFallbacks().table;
  for (std::size_t s = 0; s < kPrefixes.size(); ++s) {
    const std::string_view p = kPrefixes[s];
    std::size_t& m = matched_[s];
    while (m > 0 && p[m] != c) m = fallbacks[s][m - 1];
    if (p[m] == c) ++m;
    if (m == p.size()) {
      // The first prefix to end is the leftmost: none lies inside another.
      if (scanning_) report_.start = PositionOf(recent_[(logicalCount_ - p.size()) % recent_.size()].at);
      // What was mended in the prefix; escapes before it are no part of the link.
      for (std::size_t k = 1; k <= p.size(); ++k) report_.mended |= recent_[(logicalCount_ - k) % recent_.size()].mended;
      found_ = true;
      if (s == kList) {
        StartList();
      } else {
        StartLevel(0, Schemes[s]);
      }
      matched_.fill(0);
      return;
    }
  }
}

void LinkReader::StartLevel(std::size_t index, Scheme scheme) {
  if (index == levels_.size()) levels_.push_back(std::make_unique<Level>(kernel_));
  Level& level = *levels_[index];
  // The outer level's escapes reader spans the search and the payload.
  level.Start(scheme, index != 0);
  active_ = index + 1;
  report_.chain.push_back(scheme);
}

std::size_t LinkReader::DecodeRun(std::size_t index, std::string_view bytes, AddressSink& sink) {
  Level& level = *levels_[index];
  std::size_t done = 0;
  while (done < bytes.size() && !level.payload.stopped()) {
    // Decoded a slice at a time, so that a reader of short texts stays small.
    const std::size_t take = std::min(bytes.size() - done, kSlice);
    std::size_t written = 0;
    const std::size_t read = level.payload.Decode(bytes.substr(done, take), true, level.scratch, written);
    report_.mended |= level.payload.mended();
    Decoded(index, std::string_view(level.scratch.data(), written), sink);
    done += read;
    if (read == take) continue;
    const char c = bytes[done];
    if (c == '%' || c == '&') break;  // may stand for a symbol
    level.payload.Stop();
    ++done;
  }
  return done;
}

void LinkReader::FeedPayload(std::size_t index, std::string_view bytes, AddressSink& sink) {
  Level& level = *levels_[index];
  while (!bytes.empty() && !level.payload.stopped()) {
    if (!level.escapes.pending()) {
      bytes.remove_prefix(DecodeRun(index, bytes, sink));
      if (bytes.empty() || level.payload.stopped()) return;
    }
    level.escapes.Feed(bytes[0], {}, [&](char c, std::uint64_t, unsigned m) {
      report_.mended |= m;
      PayloadByte(index, c, sink);
    });
    bytes.remove_prefix(1);
  }
}

void LinkReader::PayloadByte(std::size_t index, char byte, AddressSink& sink) {
  Level& level = *levels_[index];
  if (level.payload.stopped() || IsLineBreak(byte)) return;
  const int decoded = level.payload.Symbol(byte);
  report_.mended |= level.payload.mended();
  if (decoded == Base64Payload::kNoSymbol) {
    level.payload.Stop();
  } else if (decoded != Base64Payload::kNoByte) {
    const char out = static_cast<char>(decoded);
    Decoded(index, std::string_view(&out, 1), sink);
  }
}

void LinkReader::Decoded(std::size_t index, std::string_view bytes, AddressSink& sink) {
  if (bytes.empty()) return;
  Level& level = *levels_[index];
  switch (level.scheme) {
    case Scheme::Flashget: {
      if (scanning_) {
        // Whether the text begins and ends with its markers.
        if (level.first.size() < kMarker.size()) level.first.append(bytes.substr(0, kMarker.size() - level.first.size()));
        level.decoded += bytes.size();
        level.last.append(bytes.substr(bytes.size() - std::min(bytes.size(), kMarker.size())));
        level.last.erase(0, level.last.size() - std::min(level.last.size(), kMarker.size()));
      }
      FnSink on([&](std::string_view text) { Address(index, text, sink); });
      level.markers.Feed(bytes, on);
      return;
    }
    case Scheme::Thunder: {
      if (!level.headDone) {
        const std::size_t want = std::min<std::size_t>(2 - level.head.size(), bytes.size());
        level.head.append(bytes.substr(0, want));
        bytes.remove_prefix(want);
        if (level.head.size() < 2) return;
        level.headDone = true;
        if (level.head != "AA") {
          report_.warnings.push_back(kNoAa);
          HoldTail(index, level.head, sink);
        }
      }
      HoldTail(index, bytes, sink);
      return;
    }
    case Scheme::Qqdl: Address(index, bytes, sink); return;
    case Scheme::List: return;  // a list's text has a reader of its own
  }
}

void LinkReader::HoldTail(std::size_t index, std::string_view text, AddressSink& sink) {
  // The last two bytes wait: they may be the closing "ZZ".
  std::string& tail = levels_[index]->tail;
  if (tail.size() + text.size() <= 2) {
    tail.append(text);
  } else if (text.size() >= 2) {
    const std::string held = std::move(tail);
    Address(index, held, sink);
    Address(index, text.substr(0, text.size() - 2), sink);
    tail.assign(text.substr(text.size() - 2));
  } else {
    tail.append(text);
    const std::string out = tail.substr(0, tail.size() - 2);
    tail.erase(0, tail.size() - 2);
    Address(index, out, sink);
  }
}

void LinkReader::Address(std::size_t index, std::string_view bytes, AddressSink& sink) {
  if (bytes.empty()) return;
  Level& level = *levels_[index];
  switch (level.next) {
    case Level::Next::Plain: Out(sink, bytes); return;
    case Level::Next::Nested: FeedPayload(index + 1, bytes, sink); return;
    case Level::Next::Dropped: return;
    case Level::Next::Undecided: break;
  }
  const std::size_t want = std::min(bytes.size(), kLongestPrefix - level.lead.size());
  level.lead.append(bytes.substr(0, want));
  bytes.remove_prefix(want);
  const int prefix = PrefixAt(level.lead, false);
  if (prefix == kUndecided) return;  // `bytes` is empty: the lead is shorter than any prefix
  std::string lead = std::move(level.lead);
  level.lead.clear();
  if (prefix == kNoPrefix) {
    level.next = Level::Next::Plain;
    Out(sink, lead);
    Out(sink, bytes);
    return;
  }
  if (index + 1 >= static_cast<std::size_t>(MaxNesting)) {
    level.next = Level::Next::Dropped;
    static_assert(MaxNesting == 8, "the message names the depth");
    report_.error = N_("links nested more than 8 levels deep");
    return;
  }
  level.next = Level::Next::Nested;
  StartLevel(index + 1, Schemes[static_cast<std::size_t>(prefix)]);
  FeedPayload(index + 1, std::string_view(lead).substr(kPrefixes[static_cast<std::size_t>(prefix)].size()), sink);
  FeedPayload(index + 1, bytes, sink);
}

void LinkReader::FinishLevel(std::size_t index, AddressSink& sink) {
  Level& level = *levels_[index];
  level.escapes.Flush([&](char c, std::uint64_t, unsigned m) {
    report_.mended |= m;
    PayloadByte(index, c, sink);
  });
  if (level.payload.oneSymbolMore()) {
    // 4n+1 symbols: the last one carries less than a byte.
    static constexpr const char* kOneSymbolMore[] = {
        N_("the flashget payload has one symbol more than a Base64 text can have"),
        N_("the thunder payload has one symbol more than a Base64 text can have"),
        N_("the qqdl payload has one symbol more than a Base64 text can have")};
    report_.warnings.push_back(kOneSymbolMore[static_cast<std::size_t>(level.scheme)]);
  }
  switch (level.scheme) {
    case Scheme::Flashget: {
      if (scanning_ && level.first == kMarker) {
        // Opened, the text must close; a text without its opening marker has
        // no frame, and only its shape tells whether it is whole.
        level.whole = level.last == kMarker && level.decoded >= 2 * kMarker.size();
        if (!level.whole) level.unclosed = N_("the Flashget text does not end with \"[FLASHGET]\"");
      }
      FnSink on([&](std::string_view text) { Address(index, text, sink); });
      level.markers.Finish(on);
      break;
    }
    case Scheme::Thunder: {
      if (!level.headDone) {
        level.unclosed = N_("the Thunder text is too short to hold \"AA\" and \"ZZ\"");
        report_.warnings.push_back(level.unclosed);
        Address(index, level.head, sink);
      } else if (level.tail != "ZZ") {
        level.unclosed = N_("the Thunder text does not end with \"ZZ\"");
        report_.warnings.push_back(level.unclosed);
        Address(index, level.tail, sink);
      } else if (level.head != "AA") {
        level.unclosed = kNoAa;
      } else {
        level.whole = true;
      }
      level.tail.clear();
      break;
    }
    case Scheme::Qqdl:
    case Scheme::List: break;
  }
  if (level.next == Level::Next::Undecided) {
    // The text ended while it could still become a link: "thunder:/".
    if (!level.lead.empty() && level.unclosed == nullptr) level.unclosed = N_("the text read is the start of a link");
    level.next = Level::Next::Plain;
    Out(sink, level.lead);
    level.lead.clear();
  } else if (level.next == Level::Next::Nested && index + 1 < active_) {
    FinishLevel(index + 1, sink);
  }
}

void LinkReader::Out(AddressSink& sink, std::string_view bytes) {
  if (bytes.empty()) return;
  if (scanning_) shape_.Feed(bytes);
  sink.Append(bytes);
}

// A link is cut short where the outermost frame that tells is broken, or,
// where no frame tells (QQDL, Flashget without markers), when what it holds
// is not shaped as an address. Inside a whole frame nothing is missing,
// whatever the text: it is only said that it is no address.
const char* LinkReader::CutShort() {
  for (std::size_t index = 0; index < active_; ++index) {
    const Level& level = *levels_[index];
    if (level.unclosed != nullptr) return level.unclosed;
    if (level.whole) break;
    if (level.next == Level::Next::Nested) continue;
    if (!shape_.shaped()) return N_("the text read is not an address");
    return nullptr;
  }
  if (!shape_.shaped()) report_.warnings.push_back(N_("the link holds no network address"));
  return nullptr;
}

bool LinkReader::Finish(AddressSink& sink) {
  if (!found_) return false;
  if (inList_) return true;
  if (scanning_ && !levels_[0]->payload.stopped()) report_.end = chunkOffset_;  // the text ended it
  FinishLevel(0, sink);
  if (scanning_ && report_.error.empty()) {
    if (const char* why = CutShort()) report_.cutShort = why;
  }
  return true;
}

void LinkReader::StartList() {
  inList_ = true;
  report_.chain.push_back(Scheme::List);
}

void LinkReader::Passed(std::string_view bytes) {
  chunk_ = bytes;
  if (scanning_) CountTo(chunkOffset_ + bytes.size());
  chunkOffset_ += bytes.size();
}

}  // namespace quenlow::links
