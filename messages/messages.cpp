#include "messages/messages.h"

#include <cstring>

#if defined(QUENLOW_EMBEDDED_CATALOG)
#include <cstdint>
#endif
#ifdef _WIN32
#include <windows.h>
#elif !defined(QUENLOW_EMBEDDED_CATALOG)
#include <libintl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#endif

namespace quenlow::messages {
namespace {

bool g_translating = false;

#ifdef QUENLOW_EMBEDDED_CATALOG

// po/zh_CN.po as msgfmt compiles it, built into the program: a Windows
// program and the page are copied as one file, with nothing beside them.
extern "C" const unsigned char quenlow_zh_CN_catalog[];
extern "C" const std::size_t quenlow_zh_CN_catalog_size;

std::uint32_t Word(std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, quenlow_zh_CN_catalog + at, sizeof value);  // msgfmt writes the builder's order: little-endian
  return value;
}

// The catalog's translation of `english` (its originals are sorted), or null.
const char* Lookup(const char* english) {
  if (quenlow_zh_CN_catalog_size < 28 || Word(0) != 0x950412de) return nullptr;
  const std::uint32_t count = Word(8), originals = Word(12), translations = Word(16);
  std::uint32_t low = 0, high = count;
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    const auto* original = reinterpret_cast<const char*>(quenlow_zh_CN_catalog + Word(originals + 8 * mid + 4));
    const int order = std::strcmp(english, original);
    if (order == 0) return reinterpret_cast<const char*>(quenlow_zh_CN_catalog + Word(translations + 8 * mid + 4));
    if (order < 0) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return nullptr;
}

#else

constexpr const char* kDomain = "quenlow-cli";

bool IsDirectory(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Where the catalogs are: beside the program as installed (bin/../share/
// locale), wherever the package was unpacked; in a build tree, its locale/
// folder; else where the build would install them.
std::string LocaleDirectory() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, static_cast<std::size_t>(n));
    dir.erase(dir.rfind('/'));
    for (const std::string& candidate : {dir + "/../share/locale", dir + "/locale"}) {
      if (IsDirectory(candidate + "/zh_CN")) return candidate;
    }
  }
  return QUENLOW_LOCALEDIR;
}

#endif

}  // namespace

void SpeakChinese(bool chinese) { g_translating = chinese; }

void UseUsersLanguage() {
#if defined(__EMSCRIPTEN__)
  // The page says which language it shows, through SpeakChinese.
#elif defined(_WIN32)
  const LANGID language = GetUserDefaultUILanguage();
  g_translating = PRIMARYLANGID(language) == LANG_CHINESE && (SUBLANGID(language) == SUBLANG_CHINESE_SIMPLIFIED ||
                                                              SUBLANGID(language) == SUBLANG_CHINESE_SINGAPORE);
#else
  // Messages in the locale's language and character set; nothing else of the
  // locale is used.
  std::setlocale(LC_MESSAGES, "");
  std::setlocale(LC_CTYPE, "");
  bindtextdomain(kDomain, LocaleDirectory().c_str());
  g_translating = true;
#endif
}

std::string Localized(const char* english) {
  if (!g_translating || *english == '\0') return english;
#ifdef QUENLOW_EMBEDDED_CATALOG
  const char* translated = Lookup(english);
  return translated != nullptr && *translated != '\0' ? translated : english;
#else
  return dgettext(kDomain, english);
#endif
}

Text Text::Fixed(const char* english) { return {english, Localized(english)}; }

Text Text::Verbatim(std::string text) { return {text, text}; }

Text Text::Format(const char* format, std::initializer_list<Text> args) {
  auto fill = [&](std::string_view pattern, std::string Text::*form) {
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && arg != args.end()) {
        out += (*arg++).*form;
        ++i;
      } else {
        out += pattern[i];
      }
    }
    return out;
  };
  return {fill(format, &Text::english), fill(Localized(format), &Text::localized)};
}

Text Text::SystemError(int number) {
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
  return Verbatim(std::strerror(number));
#else
  // English for what scripts read, whatever the locale says.
  const char* english = strerrordesc_np(number);
  return {english != nullptr ? english : std::strerror(number), std::strerror(number)};
#endif
}

Text CutShort(const std::string& why) { return Text::Format(N_("%s, cut short"), {Text::Fixed(why)}); }

Text Unusable(const std::string& error, const std::string& cutShort) {
  return error.empty() ? CutShort(cutShort) : Text::Fixed(error);
}

Text Warning(const Text& what) { return Text::Format(N_("warning: %s"), {what}); }

Text CannotWrite(std::string_view scheme, const char* why) {
  return Text::Format(N_("cannot be written as a %s link: %s"), {Text::Verbatim(std::string(scheme)), Text::Fixed(why)});
}

Text NotUtf8ForGbk() { return Text::Fixed(N_("the address is not UTF-8 text, which --gbk converts")); }

Text SeparatorInAddress(bool nul) {
  return Text::Fixed(nul ? N_("the address contains a NUL byte") : N_("the address contains a line break; use -z"));
}

}  // namespace quenlow::messages
