// GB18030 through the C library's iconv.
#include <errno.h>
#include <iconv.h>

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "conversion/charset.h"

namespace quenlow::charset {
namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of `in`; a sequence the source charset does not hold is
  // replaced by `replacement` (one per byte), or, without one, fails.
  std::optional<std::string> Run(std::string_view in, std::string_view replacement) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(in.size() * 2 + 16, '\0');
    char* source = const_cast<char*>(in.data());
    std::size_t sourceLeft = in.size();
    std::size_t written = 0;
    for (;;) {
      char* target = out.data() + written;
      std::size_t targetLeft = out.size() - written;
      const std::size_t r = sourceLeft == 0 ? iconv(cd_, nullptr, nullptr, &target, &targetLeft)
                                            : iconv(cd_, &source, &sourceLeft, &target, &targetLeft);
      written = out.size() - targetLeft;
      if (r != static_cast<std::size_t>(-1)) {
        if (sourceLeft == 0) break;
        continue;
      }
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
      } else if (replacement.empty()) {
        return std::nullopt;
      } else {
        // EILSEQ, or EINVAL at the end: one byte stands for itself as U+FFFD.
        out.replace(written, out.size() - written, replacement);
        written += replacement.size();
        out.resize(written + sourceLeft * 2 + 16);
        ++source;
        --sourceLeft;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    out.resize(written);
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

#ifndef __EMSCRIPTEN__
std::string Gb18030ToUtf8(std::string_view bytes) {
  thread_local Converter converter("UTF-8", "GB18030");
  return converter.Run(bytes, "\xef\xbf\xbd").value_or(std::string());
}
#endif

#ifdef __EMSCRIPTEN__
namespace {

// The page's C library reads GB18030 but does not write it, and reads only
// part of it: the table is its two-byte reading turned round, made on first
// use, and the standard's rule: the other code points below U+10000 take the
// four-byte codes from 0x81308130 in their order, and those from U+10000 the
// codes from 0x90308130. (Reading every four-byte code through the library
// would take seconds, and it does not know all of them.)
std::string FourBytes(std::uint32_t linear, int first) {
  const char b4 = static_cast<char>(0x30 + linear % 10);
  linear /= 10;
  const char b3 = static_cast<char>(0x81 + linear % 126);
  linear /= 126;
  const char b2 = static_cast<char>(0x30 + linear % 10);
  return {static_cast<char>(first + linear / 10), b2, b3, b4};
}

const std::unordered_map<char32_t, std::string>& Gb18030Codes() {
  static const std::unordered_map<char32_t, std::string> codes = [] {
    std::unordered_map<char32_t, std::string> map;
    const iconv_t cd = iconv_open("UTF-32LE", "GB18030");
    for (int lead = 0x81; lead <= 0xfe; ++lead) {
      for (int trail = 0x40; trail <= 0xfe; ++trail) {
        if (trail == 0x7f) continue;
        char sequence[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char32_t code = 0;
        char* in = sequence;
        char* out = reinterpret_cast<char*>(&code);
        std::size_t inLeft = 2, outLeft = sizeof code;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0 && outLeft == 0) {
          map.emplace(code, std::string(sequence, 2));
        }
      }
    }
    iconv_close(cd);
    std::uint32_t linear = 0;
    for (char32_t code = 0x80; code < 0x10000; ++code) {
      if (code >= 0xd800 && code < 0xe000) continue;
      if (map.count(code) == 0) map.emplace(code, FourBytes(linear++, 0x81));
    }
    // The page's library has the table of GB18030-2000; the 2005 one, which
    // the Linux and Windows programs write, swaps the codes of U+1E3F and
    // U+E7C7.
    std::swap(map[0x1e3f], map[0xe7c7]);
    // And it gave 24 private-use code points' codes to the characters they
    // stood for, which have code points of their own now.
    static constexpr std::pair<char32_t, char32_t> kMoved[] = {
        {0xe78d, 0xfe10},  {0xe78e, 0xfe12},  {0xe78f, 0xfe11}, {0xe790, 0xfe13},  {0xe791, 0xfe14},
        {0xe792, 0xfe15},  {0xe793, 0xfe16},  {0xe794, 0xfe17}, {0xe795, 0xfe18},  {0xe796, 0xfe19},
        {0xe816, 0x20087}, {0xe817, 0x20089}, {0xe818, 0x200cc}, {0xe81e, 0x9fb4}, {0xe826, 0x9fb5},
        {0xe82b, 0x9fb6},  {0xe82c, 0x9fb7},  {0xe831, 0x215d7}, {0xe832, 0x9fb8}, {0xe83b, 0x2298f},
        {0xe843, 0x9fb9},  {0xe854, 0x9fba},  {0xe855, 0x241fe}, {0xe864, 0x9fbb}};
    for (const auto& [old, now] : kMoved) {
      const auto found = map.find(old);
      if (found == map.end()) continue;
      map[now] = found->second;
      map.erase(old);
    }
    return map;
  }();
  return codes;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += {static_cast<char>(0xc0 | code >> 6), static_cast<char>(0x80 | (code & 0x3f))};
  } else if (code < 0x10000) {
    out += {static_cast<char>(0xe0 | code >> 12), static_cast<char>(0x80 | (code >> 6 & 0x3f)),
            static_cast<char>(0x80 | (code & 0x3f))};
  } else {
    out += {static_cast<char>(0xf0 | code >> 18), static_cast<char>(0x80 | (code >> 12 & 0x3f)),
            static_cast<char>(0x80 | (code >> 6 & 0x3f)), static_cast<char>(0x80 | (code & 0x3f))};
  }
}

}  // namespace

// Read with the same table as the writer, so that the page shows what the
// Linux and Windows programs show: the library's own reading knows only part
// of the four-byte codes and the 2000 table.
std::string Gb18030ToUtf8(std::string_view bytes) {
  static const std::unordered_map<std::string, char32_t> codes = [] {
    std::unordered_map<std::string, char32_t> reverse;
    for (const auto& [code, sequence] : Gb18030Codes()) reverse.emplace(sequence, code);
    return reverse;
  }();
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char lead = at(i);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0x81 && lead <= 0xfe && i + 1 < bytes.size()) {
      const unsigned char second = at(i + 1);
      if (second >= 0x30 && second <= 0x39) {
        if (i + 3 < bytes.size() && at(i + 2) >= 0x81 && at(i + 2) <= 0xfe && at(i + 3) >= 0x30 && at(i + 3) <= 0x39) {
          if (lead >= 0x90 && lead <= 0xe3) {
            const std::uint32_t linear = ((static_cast<std::uint32_t>(lead - 0x90) * 10 + (second - 0x30)) * 126 +
                                          (at(i + 2) - 0x81)) * 10 + (at(i + 3) - 0x30);
            if (linear <= 0x10ffff - 0x10000) {
              code = 0x10000 + linear;
              length = 4;
            }
          } else if (const auto found = codes.find(std::string(bytes.substr(i, 4))); found != codes.end()) {
            code = found->second;
            length = 4;
          }
        }
      } else if (const auto found = codes.find(std::string(bytes.substr(i, 2))); found != codes.end()) {
        code = found->second;
        length = 2;
      }
    }
    if (length == 0) {
      out += "\xef\xbf\xbd";  // one byte that is no character, as the library's reading gives it
      ++i;
      continue;
    }
    AppendUtf8(out, code);
    i += length;
  }
  return out;
}

std::optional<std::string> Utf8ToGb18030(std::string_view text) {
  if (!IsUtf8(text)) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    char32_t code = length == 1 ? lead : lead & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    i += length;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (const auto found = Gb18030Codes().find(code); found != Gb18030Codes().end()) {
      out += found->second;
    } else if (code >= 0x10000) {
      out += FourBytes(code - 0x10000, 0x90);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

#else

std::optional<std::string> Utf8ToGb18030(std::string_view text) {
  if (!IsUtf8(text)) return std::nullopt;
  thread_local Converter converter("GB18030", "UTF-8");
  return converter.Run(text, {});
}

#endif

}  // namespace quenlow::charset
