#include "downloader/json_text.h"

#include "links/json_events.h"

#include <vector>

namespace quenlow::downloader {
namespace {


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
    paths_.others.insert(Next());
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
