// The little JSON that aria2's RPC and the settings file take, without a
// document model: strings written as they are appended, and a text read
// through the parser's events into the strings and containers asked for.
// (nlohmann-json's document model would be a fifth of the Windows program.)
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "links/json_string.h"

namespace quenlow::downloader {

using links::AppendJsonString;

// A JSON text's strings and containers by their paths: the keys and indexes
// from the top joined with '/' ("result/0/0", "error/message"); "" is the
// whole text.
struct JsonPaths {
  bool valid = false;     // the text is JSON, and all that was to be kept fitted
  bool tooLarge = false;  // what was to be kept went past the bound
  std::map<std::string, std::string, std::less<>> strings;
  struct Container {
    bool array = false;
    std::size_t size = 0;
  };
  std::map<std::string, Container, std::less<>> containers;
  std::set<std::string, std::less<>> others;  // numbers, booleans and nulls: their paths

  const std::string* String(std::string_view path) const;
  const Container* Object(std::string_view path) const;
  const Container* Array(std::string_view path) const;
  bool Has(std::string_view path) const;  // any value there
};

// What a reading keeps of a text that anybody may have written (whatever
// listens at the RPC address): the values under these keys of the top
// object (all, where none are named), no deeper than `depth`, and at most
// `bytes` of paths and strings in all. What lies outside is read past, not
// kept, so memory follows what is kept, not the text's size or nesting.
struct JsonKept {
  std::vector<std::string_view> keys;
  std::size_t depth = 8;
  std::size_t bytes = std::size_t{4} << 20;
};

JsonPaths ReadJson(std::string_view text, const JsonKept& kept = {});

// The path of `key` (or index) inside `path`.
std::string Inside(std::string_view path, std::string_view key);

}  // namespace quenlow::downloader
