#include "links/forms.h"

#include <algorithm>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/base_x_codec.h"

namespace quenlow::links {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::size_t FindLineBreak(SearchKernel kernel, std::string_view text) {
  std::size_t i = 0;
#if defined(__SSE2__)
  if (kernel != SearchKernel::Plain) {
    const __m128i feed = _mm_set1_epi8('\n'), ret = _mm_set1_epi8('\r');
    for (; i + 16 <= text.size(); i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, feed), _mm_cmpeq_epi8(v, ret)));
      if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
  }
#else
  (void)kernel;
#endif
  while (i < text.size() && !IsLineBreak(text[i])) ++i;
  return i;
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

Escape ReadEscape(std::string_view text) {
  Escape escape;
  if (text.empty()) return escape;
  if (text[0] == '%') {
    for (std::size_t k = 1; k < std::min<std::size_t>(text.size(), 3); ++k) {
      if (HexValue(text[k]) < 0) {
        escape.kind = Escape::Kind::None;
        return escape;
      }
    }
    if (text.size() < 3) return escape;
    escape = {Escape::Kind::Whole, 3, static_cast<char>(HexValue(text[1]) * 16 + HexValue(text[2])), MendedPercent};
    return escape;
  }
  auto alnum = [](char c) { return HexValue(c) >= 0 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (std::size_t k = 1; k < text.size(); ++k) {
    const char c = text[k];
    if (c == ';') {
      const int value = EntityValue(text.substr(1, k - 1));
      if (value < 0) break;
      escape = {Escape::Kind::Whole, k + 1, static_cast<char>(value), MendedEntity};
      return escape;
    }
    if (k + 1 >= kLongestEscape || !(alnum(c) || (c == '#' && k == 1))) break;
    if (k + 1 == text.size()) return escape;
  }
  escape.kind = text.size() == 1 ? Escape::Kind::Open : Escape::Kind::None;
  return escape;
}

int Base64Payload::Symbol(char c) {
  if (IsUrlSafeSymbol(c)) {
    c = StandardSymbol(c);
    mended_ |= MendedUrlSafe;
  }
  const std::size_t value = codec::Base64Alphabet.find(c);
  if (value == std::string_view::npos) return kNoSymbol;
  accumulator_ = (accumulator_ << 6) | static_cast<std::uint32_t>(value);
  bitCount_ += 6;
  if (bitCount_ < 8) return kNoByte;
  bitCount_ -= 8;
  return static_cast<unsigned char>(accumulator_ >> bitCount_);
}

std::size_t Base64Payload::Decode(std::string_view bytes, bool lineBreaks, std::string& out, std::size_t& written) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::string_view run = bytes.substr(done);
    if (!lineBreaks) {
      // The decoder passes line breaks over: where they end the payload,
      // it is given the run of symbols before the first byte that is none.
      std::size_t end = 0;
      while (end < run.size() && IsBase64Symbol(run[end])) ++end;
      run = run.substr(0, end);
    }
    if (const std::size_t bound = written + codec::DecodedSizeBound(run.size(), 6) + 1; out.size() < bound) {
      out.resize(bound);
    }
    bool stopped = false;
    std::size_t stopAt = 0;
    written += codec::DecodeBase64Piece(reinterpret_cast<const std::uint8_t*>(run.data()),
                                        reinterpret_cast<std::uint8_t*>(out.data() + written), run.size(),
                                        accumulator_, bitCount_, stopped, &stopAt);
    if (!stopped) return done + run.size();  // the run holds every symbol there is
    done += stopAt;
    // A URL-safe symbol stands for its standard one; any other byte is none.
    const int byte = Symbol(bytes[done]);
    if (byte == kNoSymbol) return done;
    if (byte >= 0) out[written++] = static_cast<char>(byte);
    ++done;
  }
  return done;
}

}  // namespace quenlow::links
