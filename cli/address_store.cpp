/*
 * Gathers one record's address piece by piece, then writes it with its closing separator or gives
 * a reason instead. Reset begins a record, Append takes the pieces, and WriteTo settles the
 * outcome. Append notes only the first and last separator offsets, which is enough for WriteTo to
 * judge the full or the shortened form without rescanning. When WriteTo asks for a replay, its cut
 * goes to a RangeWriter, which takes the same bytes again and needs Finish after the last.
 */
#include "cli/address_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "conversion/display.h"

namespace quenlow::cli {
namespace {

bool Seek(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

AddressStore::~AddressStore() { CloseSpill(); }

void AddressStore::Reset(bool rereadable, bool memoryOnly, bool digesting) {
  memory_.clear();  // keeps its capacity: no allocation per record
  CloseSpill();
  length_ = 0;
  first_ = last_ = kNone;
  error_ = {};
  rereadable_ = rereadable;
  memoryOnly_ = memoryOnly;
  measuring_ = false;
  digesting_ = digesting;
  if (digesting) hasher_.Reset();
}

void AddressStore::Append(std::string_view bytes) {
  if (bytes.empty() || !error_.empty()) return;
  if (digesting_) hasher_.Update(bytes);
  if (const void* hit = std::memchr(bytes.data(), separator_, bytes.size())) {
    if (first_ == kNone) first_ = length_ + static_cast<std::uint64_t>(static_cast<const char*>(hit) - bytes.data());
    // memchr has found a separator, so the backward scan must stop. With length_ 10 and the piece
    // a;b; under the separator ';', first_ becomes 11 and last_ 13.
    std::size_t at = bytes.size();
    while (bytes[at - 1] != separator_) --at;
    last_ = length_ + at - 1;
  }
  length_ += bytes.size();
  if (measuring_) return;
  // An address that can be read again is held only while small: reading a
  // file twice costs less than fresh memory to hold it (and copying it there).
  const std::size_t limit = rereadable_ && !memoryOnly_ ? Block : HeldInMemory;
  if (spill_ == nullptr && memory_.size() + bytes.size() <= limit) {
    // Past a small size, room for the largest address held at once: its pages
    // are touched only as they fill, and nothing is copied to grow.
    if (memory_.size() + bytes.size() > memory_.capacity() && memory_.capacity() >= (std::size_t{64} << 10)) {
      memory_.reserve(limit);
    }
    memory_.append(bytes);
    return;
  }
  // Tested before rereadable_, so an address wanted in memory is refused even if its record could
  // be read again.
  if (memoryOnly_) {
    static_assert(HeldInMemory >> 20 == 16, "the message names the size");
    error_ = Text::Fixed(N_("the address is over 16 MiB, more than --utf8, --percent and --json hold; "
                            "convert it without them"));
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
      error_ = Text::Format(N_("no temporary file for a large address: %s"), {Text::SystemError(errno)});
      return;
    }
    // The held bytes go first, so that an offset in the file equals the offset in the address, as
    // Copy relies on.
    SpillWrite(memory_);
    memory_.clear();
  }
  SpillWrite(bytes);
}

AddressStore::Written AddressStore::WriteTo(BufferedOutput& out, bool display) {
  Text why = error_;
  const DisplayCut cut = display ? DisplayCutFor(length_, DisplayLimit)
                                 : DisplayCut{true, static_cast<std::size_t>(length_),
                                              static_cast<std::size_t>(length_)};
  // Only separators in the parts to be written matter. With head 100, tail 900 and length 1000, a
  // lone one at 500 is cut out and passes, while one at 950 is caught through last_.
  if (why.empty() && ((first_ != kNone && first_ < cut.head) ||
                      (!cut.whole && last_ != kNone && last_ >= cut.tail))) {
    why = messages::SeparatorInAddress(separator_ == '\0');
  }
  // Returns ahead of the Put below, so a record to be replayed has no separator written yet.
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

void AddressStore::SpillWrite(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), spill_) != bytes.size()) {
    error_ = Text::Format(N_("cannot write a temporary file: %s"), {Text::SystemError(errno)});
  }
}

Text AddressStore::Copy(BufferedOutput& out, std::uint64_t from, std::uint64_t to) {
  if (spill_ == nullptr) {
    out.Write(std::string_view(memory_).substr(from, to - from));
    return {};
  }
  // C requires a flush or a seek between writing and reading one stream; the seek also finds the
  // start of the range.
  if (std::fflush(spill_) != 0 || !Seek(spill_, from)) {
    return Text::Format(N_("cannot read a temporary file: %s"), {Text::SystemError(errno)});
  }
  chunk_.resize(Block);
  while (from < to) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, Block));
    if (std::fread(chunk_.data(), 1, want, spill_) != want) {
      return Text::Fixed(N_("cannot read a temporary file back"));
    }
    out.Write(std::string_view(chunk_.data(), want));
    from += want;
  }
  return {};
}

void AddressStore::CloseSpill() {
  if (spill_ != nullptr) std::fclose(spill_);
  spill_ = nullptr;
}

// One piece may span both cuts. With head 4 and tail 8, eight bytes arriving at offset 2 give
// their first two, the marker, then their last two.
void RangeWriter::Append(std::string_view bytes) {
  const std::uint64_t start = at_, end = at_ + bytes.size();
  at_ = end;
  if (start < cut_.head) {
    out_.Write(bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(end, cut_.head) - start)));
  }
  if (!cut_.whole && end > cut_.tail) {
    WriteMarker();
    const std::uint64_t from = std::max<std::uint64_t>(start, cut_.tail);
    out_.Write(bytes.substr(static_cast<std::size_t>(from - start)));
  }
}

// Covers a tail with no bytes, where Append never gets past cut_.tail; marked_ keeps the marker
// single.
void RangeWriter::Finish() {
  if (!cut_.whole) WriteMarker();
}

void RangeWriter::WriteMarker() {
  if (!marked_) out_.Write(ElisionMarker);
  marked_ = true;
}

}  // namespace quenlow::cli
