#include "downloader/json_text.h"

#include "links/json_events.h"

#include <vector>

namespace quenlow::downloader {
namespace {

// The length of the UTF-8 character at `text[at]`, or 0 when none starts there.
std::size_t CharacterAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  const unsigned second = byte(at + 1);
  // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second >= 0x90)) {
    return 0;
  }
  return length;
}

class Events final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit Events(JsonPaths& paths) : paths_(paths) {}
  bool null() override { return Other(); }
  bool boolean(bool) override { return Other(); }
  bool number_integer(number_integer_t) override { return Other(); }
  bool number_unsigned(number_unsigned_t) override { return Other(); }
  bool number_float(number_float_t, const string_t&) override { return Other(); }
  bool binary(binary_t&) override { return Other(); }
  bool string(string_t& value) override {
    paths_.strings[Next()] = std::move(value);
    return true;
  }
  bool start_object(std::size_t) override { return Open(false); }
  bool start_array(std::size_t) override { return Open(true); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& key) override {
    key_ = std::move(key);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // The path of the value that comes now, counted in its container.
  std::string Next() {
    if (open_.empty()) return {};
    Level& level = open_.back();
    ++paths_.containers[level.path].size;
    return Inside(level.path, level.array ? std::to_string(level.next++) : key_);
  }
  bool Other() {
    paths_.others[Next()] = true;
    return true;
  }
  bool Open(bool array) {
    std::string path = Next();
    paths_.containers[path] = {array, 0};
    open_.push_back({std::move(path), array, 0});
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  struct Level {
    std::string path;
    bool array;
    std::size_t next;
  };
  JsonPaths& paths_;
  std::vector<Level> open_;
  std::string key_;
};

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = CharacterAt(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    const char c = text[at];
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  out += '"';
}

std::string Inside(std::string_view path, std::string_view key) {
  std::string inside(path);
  if (!inside.empty()) inside += '/';
  inside += key;
  return inside;
}

JsonPaths ReadJson(std::string_view text) {
  JsonPaths paths;
  Events events(paths);
  paths.valid = links::ParseJsonEvents(text, events);
  return paths;
}

const std::string* JsonPaths::String(std::string_view path) const {
  const auto it = strings.find(path);
  return it != strings.end() ? &it->second : nullptr;
}

const JsonPaths::Container* JsonPaths::Object(std::string_view path) const {
  const auto it = containers.find(path);
  return it != containers.end() && !it->second.array ? &it->second : nullptr;
}

const JsonPaths::Container* JsonPaths::Array(std::string_view path) const {
  const auto it = containers.find(path);
  return it != containers.end() && it->second.array ? &it->second : nullptr;
}

bool JsonPaths::Has(std::string_view path) const {
  return strings.find(path) != strings.end() || containers.find(path) != containers.end() ||
         others.find(path) != others.end();
}

}  // namespace quenlow::downloader
