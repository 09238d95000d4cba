/*
 * Flattens JSON text into tables keyed by slash-joined paths. ReadJson feeds the parser's events
 * to an Events object, which keeps a stack of the open containers; a value gets its path from
 * Next, pays for it in Spend and is then stored. Values outside the asked keys or depth are read
 * past, and running out of the byte budget ends the parse. The lookups return pointers into those
 * tables, or null.
 */
#include "downloader/json_text.h"

#include <algorithm>

#include "links/json_events.h"

namespace quenlow::downloader {
namespace {

// What a kept entry costs beyond its bytes: a map node and its string.
constexpr std::size_t kEntryCost = 64;

// An event returns true to let the parser go on, also for a value that is not kept; false ends the
// parse. The two constructor arguments are held by reference and must outlive it.
class Events final : public nlohmann::json_sax<nlohmann::json> {
 public:
  Events(JsonPaths& paths, const JsonKept& kept) : paths_(paths), kept_(kept) {}
  bool null() override { return Other(); }
  bool boolean(bool) override { return Other(); }
  bool number_integer(number_integer_t) override { return Other(); }
  bool number_unsigned(number_unsigned_t) override { return Other(); }
  bool number_float(number_float_t, const string_t&) override { return Other(); }
  bool binary(binary_t&) override { return Other(); }
  bool string(string_t& value) override {
    std::string path;
    if (!Next(path)) return true;
    if (!Spend(path.size() + value.size())) return false;
    // A repeated key pays twice, and its later string replaces the earlier one.
    paths_.strings[std::move(path)] = std::move(value);
    return true;
  }
  bool start_object(std::size_t) override { return Open(false); }
  bool start_array(std::size_t) override { return Open(true); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& key) override {
    if (skipped_ == 0) key_ = std::move(key);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // The path of the value that comes now, counted in its container; false
  // where it is not kept.
  bool Next(std::string& path) {
    if (skipped_ > 0) return false;
    if (open_.empty()) return true;  // the whole text
    Level& level = open_.back();
    // Counted before the checks below, so a kept container's size includes members that are not
    // kept. With depth 1, {"a":{"b":1}} keeps "a" with size 1 but no "a/b".
    ++level.container->size;
    if (open_.size() > kept_.depth) return false;
    // The keys filter the members of a top object alone; a top array is not filtered.
    if (open_.size() == 1 && !level.container->array && !kept_.keys.empty() &&
        std::find(kept_.keys.begin(), kept_.keys.end(), std::string_view(key_)) == kept_.keys.end()) {
      return false;
    }
    path = Inside(level.path, level.container->array ? std::to_string(level.next++) : key_);
    return true;
  }
  bool Spend(std::size_t bytes) {
    // The fixed cost bounds many tiny values too: a budget of 4096 allows at most 64 entries,
    // however short their paths.
    spent_ += bytes + kEntryCost;
    if (spent_ <= kept_.bytes) return true;
    paths_.tooLarge = true;
    return false;  // the parser stops here
  }
  bool Other() {
    std::string path;
    if (!Next(path)) return true;
    if (!Spend(path.size())) return false;
    paths_.others.insert(std::move(path));
    return true;
  }
  bool Open(bool array) {
    std::string path;
    if (!Next(path)) {
      // While this is above zero Next refuses everything, so nested containers only raise it and
      // their ends lower it again. Nesting costs a number, not memory.
      ++skipped_;  // read past, with all it holds
      return true;
    }
    if (!Spend(path.size())) return false;
    // The path is copied as the map's key first, and then moved into the level.
    JsonPaths::Container& container = paths_.containers[path] = {array, 0};
    open_.push_back({std::move(path), &container, 0});
    return true;
  }
  bool Close() {
    if (skipped_ > 0) {
      --skipped_;
    } else {
      open_.pop_back();
    }
    return true;
  }

  struct Level {
    std::string path;
    JsonPaths::Container* container;  // a map's nodes stay where they are
    std::size_t next;
  };
  JsonPaths& paths_;
  const JsonKept& kept_;
  std::vector<Level> open_;      // the kept containers open now
  std::size_t skipped_ = 0;      // containers open now inside one not kept
  std::size_t spent_ = 0;
  std::string key_;
};

}  // namespace


std::string Inside(std::string_view path, std::string_view key) {
  std::string inside(path);
  // No slash leads a top key: "" and "port" give "port", "result" and "0" give "result/0".
  if (!inside.empty()) inside += '/';
  inside += key;
  return inside;
}

JsonPaths ReadJson(std::string_view text, const JsonKept& kept) {
  JsonPaths paths;
  Events events(paths, kept);
  // What was stored before a parse stopped stays in the tables, so callers check valid.
  paths.valid = links::ParseJsonEvents(text, events) && !paths.tooLarge;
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
