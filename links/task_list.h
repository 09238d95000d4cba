// Task lists: "thunderx://" and a JSON object whose "tasks" array names the
// files of a season or an album, each with its address ("url") and the name
// and folder ("name", "dir") to save it under, with the list's own folder
// ("taskGroupName", else "downloadDir") and "referer". One-click download
// scripts launch them; pages, chats and exporters' files carry them.
//
// The reader has three layers. The form: the JSON comes as copied,
// percent-encoded (in an href), with HTML character references (in an
// attribute) or as Base64 (standard or URL-safe), read into the bytes it
// stands for through the form layer the link reader shares. The nesting:
// strings, escapes, brackets and their kinds, tracked as the bytes arrive,
// so that the object's end is known as soon as it comes. The meaning: the
// list's fields and its tasks, each task's text handed to the JSON parser as
// soon as it is whole, so that a list of any length is read with the memory
// of one task.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "links/forms.h"
#include "links/record_stream.h"
#include "links/reports.h"
#include "links/text_search.h"

namespace quenlow::links {

class JsonValue;
class LinkReader;

// What no sane list holds: a task's JSON text over this is skipped, and
// nesting deeper than this ends the list.
inline constexpr std::size_t LargestTask = std::size_t{1} << 20;
inline constexpr std::size_t DeepestList = 64;

// One task as the list's JSON gives it: its url not converted, its name and
// folder not yet made safe; each the text of a string read (where the JSON
// lay, or the parser's), while the task is handed on.
struct ListTask {
  std::string_view url;
  std::string_view name, dir;
  const char* error = nullptr;  // the task cannot be read, and why
  std::uint64_t end = 0;        // the offset just past its text
};

// Where reading JSON is: in a string or not, after a backslash, how deep,
// and the kind of each bracket open. It says where the structure is and
// decides nothing of what the JSON means.
class JsonNesting {
 public:
  enum class Event {
    Open,       // '{' or '[' (depth() is still the depth outside it)
    Close,      // its closing bracket (depth() is still the depth inside)
    Comma,      // ',' at depth()
    Colon,      // ':' at depth()
    LineBreak,  // a line break, in a string or not, where one ends the text
    Mismatch,   // a closing bracket of the other kind
    TooDeep,    // a bracket deeper than DeepestList
  };
  // What the reader of the events says: read on, or stop where it was, or
  // (kResumeAt | j) go on at index j: what lies between was read by it,
  // whole values that leave the nesting as it was after the event.
  static constexpr std::size_t kGoOn = static_cast<std::size_t>(-1);
  static constexpr std::size_t kResumeAt = kGoOn ^ (kGoOn >> 1);

  // Reads `text` on from its index `i` (its JSON object already open). `on(event, c, i)` is
  // called at each byte of the structure, at index `i`, and returns kGoOn or
  // the bytes read when it stops there. Returns the bytes read: all of them
  // unless `on` stopped.
  template <class On>
  std::size_t Read(std::string_view text, std::size_t i, SearchKernel kernel, bool lineBreaks, On on);

  // A JSON text's object is open, at depth 1.
  void OpenObject() { *this = JsonNesting(), depth_ = 1; }
  std::size_t depth() const { return depth_; }
  bool inString() const { return inString_; }
  bool array() const { return ((arrays_ >> (depth_ - 1)) & 1) != 0; }  // the innermost open bracket is '['

 private:
  std::size_t depth_ = 0;
  std::uint64_t arrays_ = 0;  // bit d: the container at depth d + 1 is an array
  bool inString_ = false, escape_ = false;
};

// Reads one task list after another, each from the bytes after its prefix:
// its tasks, each handed to the task sink as soon as it is read (its url
// read as a record is, its name and folder made safe), and the list's own
// report once it ended. The link reader hands it a list's text and knows
// nothing of what is in it.
class TaskListReader {
 public:
  // `scanning`: a line break ends a list written in text (a list in free text
  // is one line, as copied), where a record's may go on. `kernel`: the fast
  // paths', as the link reader's.
  TaskListReader(bool scanning, SearchKernel kernel);
  ~TaskListReader();
  TaskListReader(const TaskListReader&) = delete;
  TaskListReader& operator=(const TaskListReader&) = delete;

  // Where the tasks go; without one they are read and dropped.
  void SetTaskSink(TaskSink* sink) { sink_ = sink; }
  // A list's text begins: the bytes after its prefix. `number`: the list's
  // among those met; `start`: where its prefix starts; `mended`: what was
  // mended in the prefix.
  void Start(std::uint64_t number, const TextPosition& start, unsigned mended);
  // Reads on from `bytes`, which begin at `offset` in the text. Returns how
  // many bytes were read: all of them, unless the list ended.
  std::size_t Feed(std::string_view bytes, std::uint64_t offset);
  // The list is over: a list still open is cut short at `offset`, where
  // the text ended. Its report is whole from then on.
  void Finish(std::uint64_t offset);
  bool ended() const { return list_.stage == Stage::Ended; }
  const ListReport& report() const { return report_; }

 private:
  enum class Form { Undecided, Brace, Raw, Escaped, Base64 };
  // Reading: the JSON goes on. JsonEnded: a Base64 list's object closed (or
  // broke) and its payload goes on, which ends the list. Ended: nothing more
  // is the list's.
  enum class Stage { Reading, JsonEnded, Ended };
  // The list's "tasks": not met yet; its array open (each element a task,
  // read as soon as it is whole), or closed; or given as a value that is not
  // read as the array (no array, or not where the list's is).
  enum class Tasks { None, Open, Closed, Given };
  // The member of the object being read (depth 1): its key, then its value,
  // kept where the list reads it, or passed over; or its text grew past
  // LargestTask and is no longer kept.
  enum class Member { Key, KeyTooLarge, Value, Kept, TooLarge };

  // Everything that belongs to one list, made anew for the next.
  struct List {
    Stage stage = Stage::Reading;
    // The form.
    Form form = Form::Undecided;
    Unescaper escapes;
    std::size_t chunk = 0;  // Escaped: how much to read at once next
    Base64Payload base64;
    Base64Padding padding;
    std::uint64_t payloadStart = 0, decoded = 0;  // Base64: where it starts, what it gave so far
    // The nesting.
    bool opened = false;  // the object's '{' was read
    JsonNesting json;
    // The meaning: the member of the object being read (depth 1), the tasks.
    Member member = Member::Key;
    std::string key;
    Tasks tasksArray = Tasks::None;
    bool arrayMet() const { return tasksArray == Tasks::Open || tasksArray == Tasks::Closed; }
    bool elementTooLarge = false;  // the task being read: its text is not kept
    bool elementRead = false;      // the task before the separator to come was read as it lay
    bool comma = false;            // a ',' came before the task being read
    bool sawOpt = false;           // the object has an "opt"
    std::string folder, downloadDir, referer;  // as the JSON gives them
    bool groupNamed = false;  // "taskGroupName" was given, which "downloadDir" does not replace
    std::string folderRead, refererRead;  // as they were when last made safe
    // The outcome; its warnings are the report's.
    const char* error = nullptr;
    const char* cutShort = nullptr;
    std::uint64_t end = 0, tasks = 0;
    unsigned mended = MendedNothing;
  };

  // The form: the list's text into the JSON it stands for.
  std::size_t FeedForms(std::string_view bytes, std::uint64_t offset);
  std::size_t FeedEscaped(std::string_view bytes, std::uint64_t offset);
  std::size_t ReadEscaped(unsigned mended);
  std::size_t FeedBase64(std::string_view bytes, std::uint64_t offset);
  void EndPayload(std::uint64_t end);
  // Where in the text what Json reads from `offset` stands, at its byte `i`:
  // just past it (a task's or the list's end), at it (where the list broke),
  // at a line break in it.
  std::uint64_t EndAt(std::uint64_t offset, std::size_t i) const;
  std::uint64_t StopAt(std::uint64_t offset, std::size_t i) const;
  std::uint64_t BreakAt(std::uint64_t offset, std::size_t i) const;
  // The nesting and the meaning.
  // What Json reads at once: its text, where it lies, how many raw bytes
  // the byte a list stops at takes, and where what is still to be kept starts.
  struct JsonRun {
    std::string_view text;
    std::uint64_t offset;
    std::size_t taken;
    std::size_t from;
  };
  std::size_t Json(std::string_view text, std::uint64_t offset);
  std::size_t OpenObject(const JsonRun& run);
  void Keep(JsonRun& run, std::size_t to);
  std::size_t AtStructure(JsonRun& run, JsonNesting::Event event, char c, std::size_t at);
  void OpenTasks(JsonRun& run, std::size_t at);
  std::size_t ReadTaskAt(JsonRun& run, std::size_t from);
  JsonValue& Parser();
  void Collect(std::string_view text);
  void OpenList();
  void EndKey();
  void EndMember();
  void EndElement(bool closing, std::uint64_t end);
  void EndList(std::uint64_t end);
  void Stop(std::uint64_t end, const char* error);
  void CutShort(std::uint64_t end);
  // Says what is wrong with the list (once each), in the order it is met.
  void Warn(const char* warning);
  void FlushTask(std::uint64_t end);
  // The tasks pending parsed (one parse for all), each read and handed on.
  void ReadPending();
  // A task read: what the list gives it made safe, its url read, handed on.
  void TaskRead();

  const bool scanning_;
  const SearchKernel kernel_;
  TaskSink* sink_ = nullptr;
  List list_;
  ListReport report_;
  // Buffers kept from list to list.
  std::string logical_;  // what escapes and Base64 stand for
  // Escaped: where the raw bytes each byte of logical_ was read from end,
  // from pastBase_.
  std::vector<EscapeSpan> spans_;
  std::uint64_t pastBase_ = 0;
  mutable std::size_t spanHint_ = 0;  // where the spans were last looked up
  std::string member_;   // the text of the list's member being read
  // The tasks read and not yet parsed: their texts one after another, each
  // followed by a comma, in one JSON array that is parsed at once when the
  // array closes, the list ends or it holds kBatch bytes.
  struct Pending {
    std::size_t start, end;  // its text in batch_
    std::uint64_t past;      // the offset in the text just past it
    bool tooLarge;
  };
  std::string batch_ = "[";
  std::size_t elementStart_ = 1;  // where the task being read starts in batch_
  std::vector<Pending> pending_;
  ListTask task_;
  std::unique_ptr<JsonValue> json_;
  TaskReport taskReport_;
  std::unique_ptr<LinkReader> urlReader_;  // a task's url that is a link, read as a record
  StringSink url_;
  std::string plainScratch_;
};

}  // namespace quenlow::links
