#include "links/record_stream.h"

#include <algorithm>
#include <cstring>

#include "codec/base_x_codec.h"
#include "conversion/byte_string.h"
#include "conversion/link_conversion.h"

namespace quenlow::links {
namespace {

// The marker as the conversion searches for it, upper-cased once.
const std::string& Marker() {
  static const std::string marker = bytes::UpperCase(PayloadMarker);
  return marker;
}
// Payload is decoded in slices of this size, so the scratch stays small.
constexpr std::size_t kSlice = 64 * 1024;

static_assert(PayloadMarker.size() > 1 && PayloadMarker[0] == '[');

}  // namespace

void MarkerStripper::Feed(std::string_view text, AddressSink& sink) {
  const std::string& marker = Marker();
  std::size_t i = 0;
  while (i < text.size()) {
    if (held_.empty()) {
      // Nothing held: everything before the next '[' that a marker could
      // start at is final, and goes on in one piece.
      const std::size_t at = FindMarkerStart(kernel_, text.data(), text.size(), i);
      if (at > i) sink.Append(text.substr(i, at - i));
      if (at == text.size()) return;
      if (text.compare(at, marker.size(), marker) == 0) {
        i = at + marker.size();  // a whole marker with nothing held: it goes, as held byte by byte
        continue;
      }
      held_.assign(1, '[');
      lastPiece_ = 0;
      i = at + 1;
      continue;
    }
    const char c = text[i++];
    if (c == '[') {
      lastPiece_ = held_.size();
      held_ += c;
      continue;
    }
    const std::size_t piece = held_.size() - lastPiece_;  // 1 to 9 bytes, a proper prefix
    if (marker[piece] != c) {
      // The last beginning can never finish, so neither can any before it.
      held_ += c;
      sink.Append(held_);
      held_.clear();
      continue;
    }
    if (piece + 1 < marker.size()) {
      held_ += c;
      continue;
    }
    // A whole marker: it goes, and the beginning before it is the last again.
    held_.resize(lastPiece_);
    lastPiece_ = held_.empty() ? 0 : held_.rfind('[');
  }
}

void MarkerStripper::Finish(AddressSink& sink) {
  if (!held_.empty()) sink.Append(held_);
  Reset();
}

void MarkerStripper::Reset() {
  held_.clear();
  lastPiece_ = 0;
}

RecordConverter::RecordConverter() : decoded_(codec::DecodedSizeBound(kSlice, 6) + 1) {}

void RecordConverter::Reset() {
  state_ = State::Prefix;
  matched_ = 0;
  accumulator_ = 0;
  bitCount_ = 0;
  markers_.Reset();
}

void RecordConverter::Feed(std::string_view bytes, AddressSink& sink) {
  if (state_ == State::Prefix) {
    // The prefix overlaps itself nowhere, so a mismatch can only restart a
    // match at the byte that broke it.
    std::size_t i = 0;
    while (i < bytes.size() && matched_ < LinkPrefix.size()) {
      const char c = bytes::UpperCase(bytes[i++]);
      if (c == bytes::UpperCase(LinkPrefix[matched_])) {
        ++matched_;
      } else {
        matched_ = c == bytes::UpperCase(LinkPrefix[0]) ? 1 : 0;
      }
    }
    if (matched_ < LinkPrefix.size()) return;
    state_ = State::Payload;
    bytes.remove_prefix(i);
  }
  if (state_ == State::Payload) Decode(bytes, sink);
}

void RecordConverter::Decode(std::string_view payload, AddressSink& sink) {
  while (!payload.empty() && state_ == State::Payload) {
    const std::size_t take = std::min(payload.size(), kSlice);
    bool stopped = false;
    const std::size_t n = codec::DecodeBase64Piece(
        reinterpret_cast<const std::uint8_t*>(payload.data()), decoded_.data(), take, accumulator_,
        bitCount_, stopped);
    markers_.Feed(std::string_view(reinterpret_cast<const char*>(decoded_.data()), n), sink);
    if (stopped) state_ = State::Ended;
    payload.remove_prefix(take);
  }
}

bool RecordConverter::Finish(AddressSink& sink) {
  if (state_ == State::Prefix) return false;
  markers_.Finish(sink);
  return true;
}

}  // namespace quenlow::links
