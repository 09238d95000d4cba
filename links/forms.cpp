#include "links/forms.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "codec/base_x_codec.h"

namespace quenlow::links {

std::size_t FindLineBreak(SearchKernel kernel, std::string_view text) {
  if (kernel != SearchKernel::Plain) {
    // The C library's vector search, twice: for the line feed, then for a
    // carriage return before it (most text has none).
    const void* feed = std::memchr(text.data(), '\n', text.size());
    const std::size_t end = feed == nullptr ? text.size() : static_cast<const char*>(feed) - text.data();
    const void* ret = std::memchr(text.data(), '\r', end);
    return ret == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(ret) - text.data());
  }
  std::size_t i = 0;
  while (i < text.size() && !IsLineBreak(text[i])) ++i;
  return i;
}

std::size_t FindEscapeOrBreak(SearchKernel kernel, std::string_view text, bool percent, bool lineBreaks) {
  const char p = percent ? '%' : '&', n = lineBreaks ? '\n' : '&', r = lineBreaks ? '\r' : '&';
  return FindAnyOf(kernel, text.data(), text.size(), '&', p, n, r);
}

std::uint64_t SpanPast(const std::vector<EscapeSpan>& spans, std::size_t i) {
  // The last span that begins at or before byte i.
  const auto span = std::upper_bound(spans.begin(), spans.end(), i,
                                     [](std::size_t at, const EscapeSpan& s) { return at < s.logical; }) - 1;
  return span->past + std::uint64_t{span->stride} * (i - span->logical);
}

Unescaped UnescapeChunk(SearchKernel kernel, std::string_view bytes, std::size_t limit, bool percent, bool lineBreaks,
                        std::string& logical, std::vector<EscapeSpan>& spans) {
  Unescaped out;
  std::size_t j = 0;
  auto here = [&] { return static_cast<std::uint32_t>(logical.size()); };
  while (j < limit) {
    const char c = bytes[j];
    if (c != '&' && (c != '%' || !percent)) {
      // A run that stands for itself (escapes come in runs of their own,
      // so the search is asked only where the text is not one).
      const std::size_t stop = j + FindEscapeOrBreak(kernel, bytes.substr(j, limit - j), percent, lineBreaks);
      spans.push_back({here(), static_cast<std::uint32_t>(j + 1), 1});
      logical.append(bytes.substr(j, stop - j));
      j = stop;
      if (j == limit) break;
      if (IsLineBreak(bytes[j])) {
        out.end = Unescaped::End::LineBreak;
        break;
      }
    }
    const Escape escape = ReadEscape(bytes.substr(j, std::min(kLongestEscape, bytes.size() - j)));
    if (escape.kind == Escape::Kind::Open) {
      out.end = Unescaped::End::CutEscape;
      break;
    }
    if (escape.kind == Escape::Kind::Whole) {
      out.mended |= escape.mended;
      j += escape.length;
      // An escape right after others of its length goes on their span
      // (JSON in an href is mostly escapes): fewer spans to keep and search.
      if (spans.empty() || spans.back().stride != escape.length || spans.back().mended != escape.mended) {
        spans.push_back({here(), static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(escape.length), escape.mended});
      }
      logical += escape.value;
      continue;
    }
    // No escape: the bytes before the one that showed it stand for
    // themselves, read with that byte (as the unescaper gives them); it is
    // read afresh.
    const std::size_t shown = j + escape.length - 1;
    spans.push_back({here(), static_cast<std::uint32_t>(shown + 1), 0});
    logical.append(bytes.substr(j, shown - j));
    j = shown;
  }
  out.read = j;
  return out;
}

int EntityValue(std::string_view name) {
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
  // Looked up by their first letter: a page's references are mostly "&quot;" and "&amp;".
  static constexpr std::pair<std::string_view, char> kNames[] = {
      {"quot", '"'},  {"amp", '&'},   {"apos", '\''},  {"colon", ':'}, {"sol", '/'},  {"plus", '+'},
      {"percnt", '%'}, {"period", '.'}, {"equals", '='}, {"lowbar", '_'}, {"lt", '<'},   {"gt", '>'},
      {"hyphen", '-'}, {"num", '#'},   {"quest", '?'},  {"AMP", '&'},   {"QUOT", '"'}, {"LT", '<'},
      {"GT", '>'}};
  if (name.empty()) return -1;
  for (const auto& [entity, value] : kNames) {
    if (entity[0] == name[0] && entity == name) return static_cast<unsigned char>(value);
  }
  return -1;
}

namespace {

// Each byte's value as a symbol of either alphabet, or -1.
constexpr std::array<std::int8_t, 256> kSymbolValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < codec::Base64Alphabet.size(); ++i) {
    values[static_cast<unsigned char>(codec::Base64Alphabet[i])] = static_cast<std::int8_t>(i);
  }
  values['-'] = values['+'];
  values['_'] = values['/'];
  return values;
}();

}  // namespace

int Base64Payload::Symbol(char c) {
  const int value = kSymbolValues[static_cast<unsigned char>(c)];
  if (value < 0) return kNoSymbol;
  if (IsUrlSafeSymbol(c)) mended_ |= MendedUrlSafe;
  accumulator_ = (accumulator_ << 6) | static_cast<std::uint32_t>(value);
  bitCount_ += 6;
  if (bitCount_ < 8) return kNoByte;
  bitCount_ -= 8;
  return static_cast<unsigned char>(accumulator_ >> bitCount_);
}

}  // namespace quenlow::links
