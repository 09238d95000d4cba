// The link conversion for records that arrive in pieces of any size, with
// memory that does not grow with the record: the decoder's state carries from
// piece to piece, and marker removal holds back only what a later byte could
// still complete into a marker. Gives the same address as LinkAddress on the
// whole record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "links/text_search.h"

namespace quenlow::links {

// Where a record's address goes, piece by piece, in order.
class AddressSink {
 public:
  virtual ~AddressSink() = default;
  virtual void Append(std::string_view bytes) = 0;
};

// Collects the address in memory.
class StringSink final : public AddressSink {
 public:
  void Append(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// Removes every "[FLASHGET]" from text that arrives in pieces, as repeated
// removal of the leftmost one from the whole text would. It holds back only a
// run of unfinished marker beginnings ("[FLA", "[FLASHGET[F"…), which grows
// only with deliberately nested beginnings, never with the text's length.
class MarkerStripper {
 public:
  explicit MarkerStripper(SearchKernel kernel = BestSearchKernel()) : kernel_(kernel) {}
  void Feed(std::string_view text, AddressSink& sink);
  // The text ended: what was held back can no longer become a marker.
  void Finish(AddressSink& sink);
  // Drops what is held, for a new text.
  void Reset();
  std::size_t held() const { return held_.size(); }

 private:
  SearchKernel kernel_;
  std::string held_;  // a concatenation of proper prefixes of the marker
  std::size_t lastPiece_ = 0;  // where the last of them starts
};

class RecordConverter {
 public:
  RecordConverter();
  // Starts a new record.
  void Reset();
  // The record's next bytes; the address's bytes go to `sink` as they are known.
  void Feed(std::string_view bytes, AddressSink& sink);
  // The record ended. False when it held no link (nothing was given to `sink`).
  bool Finish(AddressSink& sink);

 private:
  enum class State { Prefix, Payload, Ended };
  void Decode(std::string_view payload, AddressSink& sink);

  State state_ = State::Prefix;
  std::size_t matched_ = 0;  // bytes of the prefix matched so far
  std::uint32_t accumulator_ = 0;
  std::int32_t bitCount_ = 0;
  MarkerStripper markers_;
  std::vector<std::uint8_t> decoded_;  // scratch for one slice of payload
};

}  // namespace quenlow::links
