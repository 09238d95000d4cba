// Where a converted address waits until its record or link ends and the
// record separator's places in it are known: in memory while small, in a
// temporary file when large; and the second pass over a record too large to
// hold, which writes the address straight through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/io.h"
#include "cli/seen_addresses.h"
#include "conversion/display.h"
#include "links/record_stream.h"
#include "messages/messages.h"

namespace quenlow::cli {

// An address is held in memory up to this size; a larger one goes to a
// temporary file until its end shows whether it may be written.
inline constexpr std::size_t HeldInMemory = std::size_t{16} << 20;

class AddressStore final : public links::AddressSink {
 public:
  explicit AddressStore(char separator) : separator_(separator) {}
  ~AddressStore() override;
  AddressStore(const AddressStore&) = delete;
  AddressStore& operator=(const AddressStore&) = delete;

  // `rereadable`: the record can be read again from the input, so a large
  // address need not be kept: it is measured, and written on a second pass.
  // `memoryOnly`: the address is wanted whole in memory (to be rewritten as
  // text), so one larger than that holds is refused instead. `digesting`:
  // the address's digest is wanted.
  void Reset(bool rereadable, bool memoryOnly = false, bool digesting = false);

  // The whole address, when it is held in memory.
  const std::string* held() const { return spill_ == nullptr && !measuring_ ? &memory_ : nullptr; }
  const Text& error() const { return error_; }
  // With `digesting`: the digest of every byte appended.
  AddressDigest digest() const { return hasher_.Finish(); }

  void Append(std::string_view bytes) override;

  struct Written {
    Text why;             // not empty: only the separator was written, for this reason
    bool replay = false;  // nothing written yet: the record is to be converted again
    DisplayCut cut{};     // what of the address to write then
  };

  // Writes the address, or its shortened form, and the separator; or, when
  // that would hold the separator, only the separator and the reason why.
  Written WriteTo(BufferedOutput& out, bool display);

 private:
  static constexpr std::uint64_t kNone = UINT64_MAX;
  void SpillWrite(std::string_view bytes);
  Text Copy(BufferedOutput& out, std::uint64_t from, std::uint64_t to);
  void CloseSpill();

  const char separator_;
  std::string memory_;
  std::FILE* spill_ = nullptr;
  std::vector<char> chunk_;
  std::uint64_t length_ = 0, first_ = kNone, last_ = kNone;
  Text error_;
  bool rereadable_ = false, memoryOnly_ = false, measuring_ = false, digesting_ = false;
  DigestHasher hasher_;
};

// The second pass over a large record: the address's bytes go straight to the
// output, those of the shortened form only when it is asked for.
class RangeWriter final : public links::AddressSink {
 public:
  RangeWriter(BufferedOutput& out, DisplayCut cut) : out_(out), cut_(cut) {}
  void Append(std::string_view bytes) override;
  void Finish();

 private:
  void WriteMarker();
  BufferedOutput& out_;
  const DisplayCut cut_;
  std::uint64_t at_ = 0;
  bool marked_ = false;
};

}  // namespace quenlow::cli
