// Task lists: "thunderx://" and a JSON object whose "tasks" array names the
// files of a season or an album, each with its address ("url") and the name
// and folder ("name", "dir") to save it under, with the list's own folder
// ("taskGroupName", else "downloadDir") and "referer". One-click download
// scripts launch them; pages, chats and exporters' files carry them.
//
// The JSON comes as copied, percent-encoded (in an href), with HTML
// character references (in an attribute) or as Base64 (standard or URL-safe).
// This reader finds where the object ends (strings, escapes, nesting) as the
// bytes arrive, and hands each task's text, and each of the list's own
// fields, to the JSON parser as soon as it is whole: a list of any length is
// read with the memory of one task.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "links/escapes.h"

namespace quenlow::links {

class JsonValue;

// What no sane list holds: a task's JSON text over this is skipped, and
// nesting deeper than this ends the list.
inline constexpr std::size_t LargestTask = std::size_t{1} << 20;
inline constexpr std::size_t DeepestList = 64;

// One task as the list gives it: its url not converted, its name and folder
// not yet made safe.
struct ListTask {
  std::string url;
  std::string name, dir;
  const char* error = nullptr;  // the task cannot be read, and why
  std::uint64_t end = 0;        // the offset just past its text
};

class TaskListReader {
 public:
  using OnTask = std::function<void(const ListTask&)>;
  // `scanning`: a line break ends a list written in text (a list in free text
  // is one line, as copied), where a record's may go on.
  explicit TaskListReader(bool scanning);
  ~TaskListReader();
  TaskListReader(const TaskListReader&) = delete;
  TaskListReader& operator=(const TaskListReader&) = delete;

  // A list's text begins: the bytes after its prefix.
  void Start();
  // Reads on from `bytes`, which begin at `offset` in the text; each task is
  // handed to `onTask` as soon as its text is whole. Returns how many bytes
  // were read: all of them, unless the list ended.
  std::size_t Feed(std::string_view bytes, std::uint64_t offset, const OnTask& onTask);
  // The text ended at `offset`: a list still open is cut short there.
  void Finish(std::uint64_t offset, const OnTask& onTask);
  bool ended() const { return ended_; }

  // The list's own fields read so far, as the JSON gives them.
  const std::string& folder() const { return folder_; }
  const std::string& referer() const { return referer_; }
  // The list's outcome, once it ended.
  const char* error() const { return error_; }          // no task list (or a broken one)
  const char* cutShort() const { return cutShort_; }    // its object does not close
  const std::vector<const char*>& warnings() const { return warnings_; }
  std::uint64_t end() const { return end_; }
  std::uint64_t tasks() const { return tasks_; }
  unsigned mended() const { return mended_; }  // how its form was read (Mended flags)

 private:
  enum class Form { Undecided, Brace, Raw, Escaped, Base64 };
  std::size_t Json(std::string_view text, std::uint64_t offset, const OnTask& onTask);
  JsonValue& Parser();
  void Collect(std::string_view text);
  void OpenList();
  void EndMember();
  void EndElement(bool closing, std::uint64_t end, const OnTask& onTask);
  void EndList(std::uint64_t end);
  void Stop(std::uint64_t end, const char* error);
  void Warn(const char* warning);
  void DecodeBase64(std::string_view run);
  void EndPayload(std::uint64_t end);
  std::uint64_t EndAt(std::uint64_t offset, std::size_t i) const;
  void FlushTask(std::uint64_t end, const OnTask& onTask);

  const bool scanning_;
  Form form_ = Form::Undecided;
  Unescaper escapes_;
  std::string logical_;                  // what escapes and Base64 stand for
  std::uint32_t accumulator_ = 0;        // Base64 state across pieces
  std::int32_t bitCount_ = 0;
  int padding_ = 0;                      // the '=' read after the payload
  std::uint64_t payloadStart_ = 0, decoded_ = 0;  // Base64: where it starts, what it gave so far
  bool opened_ = false;                  // the object's '{' was read
  bool ended_ = false, jsonDone_ = false;
  // Where the reader is in the JSON.
  std::size_t depth_ = 0;
  std::uint64_t arrays_ = 0;             // bit d: the container at depth d + 1 is an array
  bool inString_ = false, escape_ = false;
  // The member of the object being read (depth 1), and the task (depth 2).
  std::string member_;
  std::string key_;
  bool keyDone_ = false, wanted_ = false, memberTooLarge_ = false;
  bool inTasks_ = false, tasksOpened_ = false, tasksSeen_ = false, sawOpt_ = false;
  bool elementTooLarge_ = false, comma_ = false;
  std::string element_;
  ListTask task_;
  // The list.
  std::string folder_, downloadDir_, referer_;
  bool groupNamed_ = false;
  const char* error_ = nullptr;
  const char* cutShort_ = nullptr;
  std::vector<const char*> warnings_;
  std::uint64_t end_ = 0, tasks_ = 0;
  unsigned mended_ = MendedNothing;
  std::unique_ptr<JsonValue> json_;
};

}  // namespace quenlow::links
