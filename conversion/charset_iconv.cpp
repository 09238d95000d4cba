// GB18030 through the C library's iconv.
#include <errno.h>
#include <iconv.h>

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

std::string Gb18030ToUtf8(std::string_view bytes) {
  thread_local Converter converter("UTF-8", "GB18030");
  return converter.Run(bytes, "\xef\xbf\xbd").value_or(std::string());
}

std::optional<std::string> Utf8ToGb18030(std::string_view text) {
  if (!IsUtf8(text)) return std::nullopt;
  thread_local Converter converter("GB18030", "UTF-8");
  return converter.Run(text, {});
}

}  // namespace quenlow::charset
