#include "links/safe_names.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "conversion/charset.h"
#include "conversion/open_policy.h"
#include "links/forms.h"
#include "messages/mark.h"

namespace quenlow::links {
namespace {

constexpr std::string_view kForbidden = "<>:\"|?*/\\";

// The length of the character at `text[at]` in text that is UTF-8 (1 for a
// stray byte, which there is none of).
std::size_t CharLength(std::string_view text, std::size_t at) {
  return std::max<std::size_t>(1, charset::Utf8CharacterAt(text, at));
}

// Characters that change how the rest of a name reads or prints: C1 controls,
// the bidirectional marks, embeddings, overrides and isolates (a name can
// show "txt.exe" as "exe.txt" with them).
bool Disguising(std::string_view c) {
  if (c.size() == 2) {
    const auto a = static_cast<unsigned char>(c[0]), b = static_cast<unsigned char>(c[1]);
    return (a == 0xC2 && b >= 0x80 && b <= 0x9F) || (a == 0xD8 && b == 0x9C);  // C1, U+061C
  }
  if (c.size() == 3 && static_cast<unsigned char>(c[0]) == 0xE2) {
    const auto b = static_cast<unsigned char>(c[1]), d = static_cast<unsigned char>(c[2]);
    if (b == 0x80) return d == 0x8E || d == 0x8F || (d >= 0xAA && d <= 0xAE);  // U+200E/F, U+202A–E
    if (b == 0x81) return d >= 0xA6 && d <= 0xA9;                              // U+2066–9
  }
  return false;
}

// CON, PRN, AUX, NUL, COM0–9 and LPT0–9 name devices on Windows, with any
// extension: "nul.txt" is the device too.
bool DeviceName(std::string_view name) {
  // Most names begin with none of the devices' letters.
  const char first = static_cast<char>(name.empty() ? 0 : name[0] & ~0x20);
  if (first != 'C' && first != 'P' && first != 'A' && first != 'N' && first != 'L') return false;
  const std::string_view stem = name.substr(0, name.find('.'));
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  auto is = [&](std::string_view word) {
    if (stem.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (upper(stem[i]) != word[i]) return false;
    }
    return true;
  };
  // Windows ignores blanks before the extension: "CON .txt" is CON too.
  std::string_view trimmed = stem;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  if (trimmed.size() == 3) return is("CON") || is("PRN") || is("AUX") || is("NUL");
  if (trimmed.size() == 4 && (is("COM") || is("LPT"))) return trimmed[3] >= '0' && trimmed[3] <= '9';
  return false;
}

bool Trimmed(char c) { return c == ' ' || c == '.'; }

// Cuts `name` to `limit` bytes at a character boundary; the extension, when
// it is short, stays.
std::string Shortened(const std::string& name, std::size_t limit) {
  auto cut = [](std::string_view text, std::size_t size) {
    std::size_t end = 0;
    while (end < text.size()) {
      const std::size_t next = end + CharLength(text, end);
      if (next > size) break;
      end = next;
    }
    return std::string(text.substr(0, end));
  };
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= 16) {
    const std::string extension = name.substr(dot);
    return cut(std::string_view(name).substr(0, dot), limit - extension.size()) + extension;
  }
  return cut(name, limit);
}

enum class Outcome { Kept, Changed, Empty };

// Whether `text` is a safe component as it stands, as most names are: told
// without a copy. Lead bytes of characters that may disguise a name (C1
// controls, the bidirectional ones) leave it to the full check.
constexpr std::array<bool, 256> kLeftToTheFullCheck = [] {
  std::array<bool, 256> bytes{};
  for (unsigned b = 0; b < 0x20; ++b) bytes[b] = true;
  for (const unsigned char b : {0x7F, 0xC2, 0xD8, 0xE2}) bytes[b] = true;
  for (const char c : kForbidden) bytes[static_cast<unsigned char>(c)] = true;
  return bytes;
}();

bool AlreadySafe(std::string_view text) {
  if (text.empty() || text.size() > LongestComponent || Trimmed(text.front()) || Trimmed(text.back())) return false;
  // One pass for both: each byte is ASCII or begins a character (whose
  // other bytes none of those left to the full check are), and the name is
  // UTF-8.
  for (std::size_t i = 0; i < text.size();) {
    if (kLeftToTheFullCheck[static_cast<unsigned char>(text[i])]) return false;
    const std::size_t length = charset::Utf8CharacterAt(text, i);
    if (length == 0) return false;
    i += length;
  }
  return !DeviceName(text);
}

// One component made safe in place.
Outcome MakeComponent(std::string& text) {
  if (AlreadySafe(text)) return Outcome::Kept;
  const std::string utf8 = charset::AsUtf8(text);
  bool changed = utf8 != text;
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = CharLength(utf8, i);
    const std::string_view c(utf8.data() + i, n);
    if (b < 0x20 || b == 0x7F || (n == 1 && kForbidden.find(utf8[i]) != std::string_view::npos) || Disguising(c)) {
      out += '_';
      changed = true;
    } else {
      out += c;
    }
    i += n;
  }
  std::size_t from = 0, to = out.size();
  while (from < to && Trimmed(out[from])) ++from;
  while (to > from && Trimmed(out[to - 1])) --to;
  if (from != 0 || to != out.size()) changed = true;
  out = out.substr(from, to - from);
  if (out.empty()) return Outcome::Empty;
  if (DeviceName(out)) {
    out.insert(0, 1, '_');
    changed = true;
  }
  if (out.size() > LongestComponent) {
    out = Shortened(out, LongestComponent);
    while (!out.empty() && Trimmed(out.back())) out.pop_back();
    changed = true;
  }
  text = std::move(out);
  return changed ? Outcome::Changed : Outcome::Kept;
}

}  // namespace

const char* SafeFileName(std::string_view name, std::string& into) {
  into.assign(name);
  if (AlreadySafe(name)) return nullptr;
  switch (MakeComponent(into)) {
    case Outcome::Kept: return nullptr;
    case Outcome::Changed: return N_("the name was made a safe file name");
    case Outcome::Empty:
      into.clear();
      return name.empty() ? nullptr : N_("the name cannot be made a file name; dropped");
  }
  return nullptr;
}

SafePath SafeFileName(std::string_view name) {
  SafePath safe;
  safe.warning = SafeFileName(name, safe.path);
  return safe;
}

SafePath SafeFolder(std::string_view folder) {
  SafePath safe;
  bool changed = false, escaped = false;
  // A leading separator roots the path; a drive names another disk.
  if (!folder.empty() && (folder[0] == '/' || folder[0] == '\\')) escaped = true;
  std::size_t start = 0;
  while (start <= folder.size()) {
    // The search's plain form: string_view's find_first_of asks memchr of
    // its set once for every byte.
    const std::size_t end = kernels::FindAnyOfPlain(folder.data(), folder.size(), start, '/', '\\', '\\', '\\');
    std::string part(folder.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    const bool drive = part.size() == 2 && part[1] == ':' &&
                       ((part[0] >= 'a' && part[0] <= 'z') || (part[0] >= 'A' && part[0] <= 'Z'));
    bool dots = true;
    for (const char c : part) dots = dots && (c == '.' || c == ' ');
    if (drive || dots) {
      escaped = true;
      continue;
    }
    switch (MakeComponent(part)) {
      case Outcome::Kept: break;
      case Outcome::Changed: changed = true; break;
      case Outcome::Empty: escaped = true; continue;
    }
    if (!safe.path.empty()) safe.path += '/';
    safe.path += part;
  }
  if (escaped) {
    safe.warning = N_("parts of the folder that lead out of the download folder were dropped");
  } else if (changed) {
    safe.warning = N_("the folder was made safe");
  }
  return safe;
}

bool IsWebAddress(std::string_view address) {
  static constexpr std::string_view kWeb[] = {"http", "https"};
  return HasSchemeOf(address, kWeb);
}

const char* NotSentReferer() { return N_("the task list's referer is not an http or https address; not sent"); }

std::string AddressFileName(std::string_view address, bool* notUtf8) {
  if (notUtf8 != nullptr) *notUtf8 = false;
  const std::size_t authority = address.find("://");
  if (authority == std::string_view::npos) return {};
  std::string_view rest = address.substr(authority + 3);
  // As in SafeFolder: find_first_of was a quarter of writing aria2's lines for links.
  rest = rest.substr(0, kernels::FindAnyOfPlain(rest.data(), rest.size(), 0, '?', '#', '#', '#'));
  const std::size_t path = rest.find('/');
  if (path == std::string_view::npos) return {};
  const std::string_view last = rest.substr(rest.rfind('/') + 1);
  // Percent-escapes as the form layer reads them; nothing else is an escape
  // in a URL's path.
  std::string bytes;
  bytes.reserve(last.size());
  for (std::size_t i = 0; i < last.size();) {
    const std::size_t escape = std::min(last.find('%', i), last.size());
    bytes.append(last.substr(i, escape - i));  // bytes that stand for themselves, a run at once
    i = escape;
    if (i == last.size()) break;
    const Escape read = ReadEscape(last.substr(i, 3));
    if (read.kind == Escape::Kind::Whole) {
      bytes += read.value;
      i += read.length;
    } else {
      bytes += last[i++];  // a '%' that escapes nothing stands for itself
    }
  }
  if (charset::IsUtf8(bytes)) return bytes;
  if (notUtf8 != nullptr) *notUtf8 = true;
  return charset::Gb18030ToUtf8(bytes);
}

}  // namespace quenlow::links
