// Escapes that stand for a byte in text from pages: percent-encoded bytes
// ("%2B") and HTML character references ("&#43;", "&amp;"), read as bytes
// arrive one at a time. Shared by the link and task-list readers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "links/link_reader.h"

namespace quenlow::links {

// The longest escape taken: "&#x0000003A;" and the like; longer text is literal.
constexpr std::size_t kLongestEscape = 12;

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline bool IsAlnum(char c) { return HexValue(c) >= 0 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The ASCII byte an HTML character reference (between '&' and ';') stands
// for, or -1. Only ASCII counts: no symbol, colon or slash lies beyond it.
inline int EntityValue(std::string_view name) {
  if (name.size() >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return -1;
    int value = 0;
    for (const char c : digits) {
      const int d = HexValue(c);
      if (d < 0 || (!hex && d > 9)) return -1;
      value = value * (hex ? 16 : 10) + d;
      if (value > 0x7f) return -1;
    }
    return value == 0 ? -1 : value;
  }
  static constexpr std::pair<std::string_view, char> kNames[] = {
      {"amp", '&'},   {"colon", ':'}, {"sol", '/'},    {"plus", '+'},   {"equals", '='},
      {"percnt", '%'}, {"lowbar", '_'}, {"hyphen", '-'}, {"quot", '"'},  {"apos", '\''},
      {"lt", '<'},    {"gt", '>'},    {"num", '#'},    {"period", '.'}, {"quest", '?'},
      {"AMP", '&'},   {"QUOT", '"'},  {"LT", '<'},     {"GT", '>'}};
  for (const auto& [entity, value] : kNames) {
    if (entity == name) return static_cast<unsigned char>(value);
  }
  return -1;
}

// Percent escapes and character references, read as the byte they stand for,
// for text that arrives a byte at a time.
class Unescaper {
 public:
  // `reads`: the Mended flags of the escapes read (percent, references).
  explicit Unescaper(unsigned reads = MendedPercent | MendedEntity) : reads_(reads) {}

  // `out` takes each byte read, the offset it starts at, and the Mended flag
  // of the escape it was read from (0 for a byte that stands for itself).
  template <class Out>
  void Feed(char c, std::uint64_t at, Out out) {
    if (held_.empty()) {
      if ((c == '%' && (reads_ & MendedPercent) != 0) || (c == '&' && (reads_ & MendedEntity) != 0)) {
        held_.assign(1, c);
        heldAt_[0] = at;
      } else {
        out(c, at, MendedNothing);
      }
      return;
    }
    heldAt_[held_.size()] = at;
    held_ += c;
    if (held_[0] == '%') {
      if (HexValue(c) < 0) return Fail(out);
      if (held_.size() == 3) {
        const char value = static_cast<char>(HexValue(held_[1]) * 16 + HexValue(held_[2]));
        held_.clear();
        out(value, heldAt_[0], MendedPercent);
      }
      return;
    }
    if (c == ';') {
      const int value = EntityValue(std::string_view(held_).substr(1, held_.size() - 2));
      if (value < 0) return Fail(out);
      held_.clear();
      out(static_cast<char>(value), heldAt_[0], MendedEntity);
      return;
    }
    if (held_.size() >= kLongestEscape || !(IsAlnum(c) || (c == '#' && held_.size() == 2))) Fail(out);
  }

  // The text ended: what is held was no escape.
  template <class Out>
  void Flush(Out out) {
    while (!held_.empty()) Fail(out);
  }

  bool pending() const { return !held_.empty(); }
  void Reset() { held_.clear(); }

 private:
  // The held text is no escape: its first byte stands for itself, and the
  // rest is read again, since it may begin one.
  template <class Out>
  void Fail(Out out) {
    const std::string rest = held_.substr(1);
    const std::array<std::uint64_t, kLongestEscape> restAt = heldAt_;
    const char first = held_[0];
    held_.clear();
    out(first, restAt[0], MendedNothing);
    for (std::size_t i = 0; i < rest.size(); ++i) Feed(rest[i], restAt[i + 1], out);
  }

  unsigned reads_;
  std::string held_;
  std::array<std::uint64_t, kLongestEscape> heldAt_{};
};

}  // namespace quenlow::links
