// GB18030 for the page, from tables of it as glibc reads it (the Linux
// programs' library): the page's own C library reads only part of it, writes
// none of it, and its iconv alone would be two thirds of the page.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "conversion/charset.h"

namespace quenlow::charset {
namespace {

struct Gb18030Wide {
  std::uint16_t index;
  char32_t code;
};
struct Gb18030Run {
  std::uint32_t linear;
  std::uint16_t first, count;
};
#include "conversion/gb18030_table.inc"

constexpr std::size_t kTrails = 190;  // 0x40-0x7e and 0x80-0xfe

std::size_t TwoByteIndex(unsigned lead, unsigned trail) {
  return (lead - 0x81) * kTrails + (trail < 0x7f ? trail - 0x40 : trail - 0x41);
}

std::string TwoBytes(std::size_t index) {
  const unsigned trail = index % kTrails;
  return {static_cast<char>(0x81 + index / kTrails), static_cast<char>(trail < 0x3f ? trail + 0x40 : trail + 0x41)};
}

// The four bytes of the code `linear` places after the first one, `first`.
std::string FourBytes(std::uint32_t linear, int first) {
  const char b4 = static_cast<char>(0x30 + linear % 10);
  linear /= 10;
  const char b3 = static_cast<char>(0x81 + linear % 126);
  linear /= 126;
  const char b2 = static_cast<char>(0x30 + linear % 10);
  return {static_cast<char>(first + linear / 10), b2, b3, b4};
}

// The two-byte code of each code point below U+10000 (its index + 1; 0: none),
// made once; where two codes read as one code point, the first is written.
const std::vector<std::uint16_t>& TwoByteCodes() {
  static const std::vector<std::uint16_t> codes = [] {
    std::vector<std::uint16_t> table(0x10000);
    for (std::size_t i = 0; i < std::size(kGb18030TwoBytes); ++i) {
      if (const std::uint16_t code = kGb18030TwoBytes[i]; code != 0 && table[code] == 0) {
        table[code] = static_cast<std::uint16_t>(i + 1);
      }
    }
    return table;
  }();
  return codes;
}

// The run of four-byte codes holding `code`, or null. The runs follow the
// codes' order, not always the code points' (U+E7C7 took U+1E3F's code in
// 2005), so each is looked at.
const Gb18030Run* RunOfCode(char32_t code) {
  for (const Gb18030Run& run : kGb18030FourBytes) {
    if (code >= run.first && code < static_cast<char32_t>(run.first) + run.count) return &run;
  }
  return nullptr;
}

// The code point of the four-byte code `linear` places after 0x81308130, or 0.
char32_t CodeOfLinear(std::uint32_t linear) {
  const auto* after = std::upper_bound(std::begin(kGb18030FourBytes), std::end(kGb18030FourBytes), linear,
                                       [](std::uint32_t l, const Gb18030Run& run) { return l < run.linear; });
  if (after == std::begin(kGb18030FourBytes)) return 0;
  const Gb18030Run* run = after - 1;
  return linear < run->linear + run->count ? run->first + (linear - run->linear) : 0;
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

std::string Gb18030ToUtf8(std::string_view bytes) {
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
          const std::uint32_t linear =
              ((static_cast<std::uint32_t>(lead) * 10 + (second - 0x30)) * 126 + (at(i + 2) - 0x81)) * 10 + (at(i + 3) - 0x30);
          if (lead >= 0x90 && lead <= 0xe3) {
            const std::uint32_t beyond = linear - ((0x90u * 10) * 126) * 10;
            if (beyond <= 0x10ffff - 0x10000) code = 0x10000 + beyond;
          } else if (lead <= 0x84) {
            code = CodeOfLinear(linear - ((0x81u * 10) * 126) * 10);
          }
          if (code != 0) length = 4;
        }
      } else if (second >= 0x40 && second <= 0xfe && second != 0x7f) {
        const std::size_t index = TwoByteIndex(lead, second);
        code = kGb18030TwoBytes[index];
        for (const Gb18030Wide& wide : kGb18030TwoBytesWide) {
          if (code == 0 && wide.index == index) code = wide.code;  // the few beyond U+FFFF
        }
        if (code != 0) length = 2;
      }
    }
    if (length == 0) {
      out += "\xef\xbf\xbd";  // one byte that is no character, as glibc reads it too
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
    } else if (code < 0x10000) {
      if (const std::uint16_t index = TwoByteCodes()[code]; index != 0) {
        out += TwoBytes(index - 1u);
      } else if (const Gb18030Run* run = RunOfCode(code)) {
        out += FourBytes(run->linear + (code - run->first), 0x81);
      } else {
        return std::nullopt;
      }
    } else {
      const auto* wide = std::find_if(std::begin(kGb18030TwoBytesWide), std::end(kGb18030TwoBytesWide),
                                      [&](const Gb18030Wide& w) { return w.code == code; });
      out += wide != std::end(kGb18030TwoBytesWide) ? TwoBytes(wide->index) : FourBytes(code - 0x10000, 0x90);
    }
  }
  return out;
}

}  // namespace quenlow::charset
