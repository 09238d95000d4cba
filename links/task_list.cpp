#include "links/task_list.h"


#include <algorithm>
#include <array>
#include <cstdlib>

#if QUENLOW_SIMDJSON
#include <simdjson.h>
#else
#include "links/json_events.h"
#endif

#include "conversion/charset.h"
#include "links/safe_names.h"
#include "links/link_reader.h"
#include "messages/mark.h"

namespace quenlow::links {
namespace {

constexpr const char* kNoList = N_("\"thunderx://\" is followed by no task list");
constexpr const char* kNotClosed = N_("the task list's object does not close");
constexpr const char* kNotJson = N_("the task list is not valid JSON");

// The bytes the JSON reader stops at, in a string and between values; all
// others are kept as they are, in runs.
using Stops = std::array<bool, 256>;
constexpr Stops MakeStops(std::string_view bytes) {
  Stops stops{};
  for (const char c : bytes) stops[static_cast<unsigned char>(c)] = true;
  return stops;
}
constexpr Stops kStructureStops = MakeStops("\"{}[],:\r\n");

// Between values the runs are short: a key's quote, a number, a colon.
std::size_t FindStructureStop(std::string_view text, std::size_t i) {
  while (i < text.size() && !kStructureStops[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

}  // namespace

template <class On>
std::size_t JsonNesting::Read(std::string_view text, std::size_t i, SearchKernel kernel, bool lineBreaks, On on) {
  while (i < text.size()) {
    if (inString_) {
      if (escape_) {
        escape_ = false;
        ++i;
        continue;
      }
      i = FindStringStop(kernel, text.data(), text.size(), i);
      if (i == text.size()) break;
      const char c = text[i];
      if (c == '\\') {
        escape_ = true;
      } else if (c == '"') {
        inString_ = false;
      } else if (lineBreaks) {
        // No JSON string holds a line break: in text it ends the line the JSON was on.
        if (const std::size_t read = on(Event::LineBreak, c, i); read != kGoOn) return read;
      }
      ++i;
      continue;
    }
    i = FindStructureStop(text, i);
    if (i == text.size()) break;
    const char c = text[i];
    Event event = Event::Comma;
    switch (c) {
      case '"':
        inString_ = true;
        ++i;
        continue;
      case '{':
      case '[': event = depth_ == DeepestList ? Event::TooDeep : Event::Open; break;
      case '}':
      case ']': event = depth_ == 0 || array() != (c == ']') ? Event::Mismatch : Event::Close; break;
      case ',': event = Event::Comma; break;
      case ':': event = Event::Colon; break;
      default:  // a line break
        if (!lineBreaks) {
          ++i;
          continue;
        }
        event = Event::LineBreak;
        break;
    }
    const std::size_t read = on(event, c, i);
    if (read != kGoOn && (read & kResumeAt) == 0) return read;
    if (event == Event::Open) {
      if (c == '[') {
        arrays_ |= std::uint64_t{1} << depth_;
      } else {
        arrays_ &= ~(std::uint64_t{1} << depth_);
      }
      ++depth_;
    } else if (event == Event::Close) {
      --depth_;
    }
    i = read == kGoOn ? i + 1 : read & ~kResumeAt;
  }
  return i;
}

// Of a task's fields, the one its JSON names `key`: `url`, `name` or `dir`;
// null for the fields ignored.
template <class T>
static T* TaskField(std::string_view key, T& url, T& name, T& dir) {
  return key == "url" ? &url : key == "name" ? &name : key == "dir" ? &dir : nullptr;
}

// What a list needs of a JSON value: what kind of value it is; a string's
// text; an object's "url", "name" and "dir" where they are strings. Where
// simdjson is there (Linux, and the page with its portable kernel), it
// parses, many times faster; elsewhere (Windows) nlohmann-json does,
// through its events alone (no document is built, which keeps the program
// small).
struct JsonFields {
  enum class Kind { None, String, Object, Array, Other };
  Kind kind = Kind::None;
  std::string url, name, dir;

  // Where a task's field of that name is kept; null for the fields ignored.
  std::string* Field(std::string_view key) { return TaskField(key, url, name, dir); }
  // A field read: its string's text, or (`string` false) a value that is no
  // string, which a later field of the name holding none is.
  void Set(std::string_view key, std::string_view text, bool string) {
    std::string* const into = Field(key);
    if (into == nullptr) return;
    if (string) {
      into->assign(text);
    } else {
      into->clear();
    }
  }
  void Clear(Kind what) {
    kind = what;
    url.clear();
    name.clear();
    dir.clear();
  }
};

// Most lists' tasks are objects of plain strings and numbers. An array of
// only such tasks is read here, without the parser, where the parser has no
// vector kernel: in the page (simdjson's portable kernel) a third faster,
// on Windows (nlohmann's events) more; natively simdjson's vector kernels
// are faster still, and read them. Anything else (an escape, a nested
// value, a number in another form, a byte that is no UTF-8) is left to the
// parser: what is read here is JSON it reads the same way.
#if !QUENLOW_SIMDJSON || defined(__EMSCRIPTEN__) || defined(QUENLOW_CHECK_PLAIN_TASKS)
constexpr bool kPlainTasksFirst = true;
#else
constexpr bool kPlainTasksFirst = false;
#endif

// Plain JSON read without the parser: strings without escapes or control
// bytes, in UTF-8; numbers of up to 15 digits, with a fraction and no
// exponent; true, false and null; objects of those, keys and values.
// Anything else is not read here (false), and is the parser's.
class PlainJson {
 public:
  // `lineBreaks`: line breaks are blanks between values; where they end the
  // text a list is on, they end what is read here too.
  PlainJson(std::string_view json, SearchKernel kernel, bool lineBreaks = true)
      : p_(json.data()), end_(json.data() + json.size()), kernel_(kernel), lineBreaks_(lineBreaks) {}

  std::size_t read(std::string_view json) const { return static_cast<std::size_t>(p_ - json.data()); }
  bool atEnd() const { return p_ == end_; }
  bool Is(char c) const { return p_ < end_ && *p_ == c; }
  bool Take(char c) {
    if (!Is(c)) return false;
    ++p_;
    return true;
  }
  void Blanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || (lineBreaks_ && (*p_ == '\n' || *p_ == '\r')))) ++p_;
  }

  // At '{': an object, each of whose fields is given to `fields.Set(key,
  // text, string)`: a string's text, or a value that is no string.
  template <class Fields>
  bool Object(Fields& fields) {
    if (!Take('{')) return false;
    Blanks();
    if (Take('}')) return true;
    for (;;) {
      std::string_view key, value;
      if (!Is('"') || !String(key)) return false;
      Blanks();
      if (!Take(':')) return false;
      Blanks();
      if (Is('"')) {
        if (!String(value)) return false;
        fields.Set(key, value, true);
      } else {
        if (!Scalar()) return false;
        fields.Set(key, {}, false);
      }
      Blanks();
      if (Take('}')) return true;
      if (!Take(',')) return false;
      Blanks();
    }
  }

 private:
  // At a quote: the string's bytes, where none is an escape or a control
  // byte, and they are UTF-8 (all else read here is ASCII).
  bool String(std::string_view& text) {
    const char* const from = ++p_;
    bool high = false;
    p_ = from + FindPlainStringEnd(kernel_, from, static_cast<std::size_t>(end_ - from), 0, high);
    if (p_ == end_ || *p_ != '"') return false;
    text = std::string_view(from, static_cast<std::size_t>(p_ - from));
    ++p_;
    return !high || charset::IsUtf8(text);
  }
  // Up to 15 digits: any such number is read alike as an integer or a double.
  bool Digits() {
    const char* const from = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ > from && p_ - from <= 15;
  }
  bool Scalar() {
    const std::string_view word = Is('t') ? "true" : Is('f') ? "false" : Is('n') ? "null" : "";
    if (!word.empty()) {
      if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
      p_ += word.size();
      return true;
    }
    Take('-');
    if (!Take('0') && !Digits()) return false;
    if (Take('.') && !Digits()) return false;
    return !Is('e') && !Is('E');  // an exponent is the parser's
  }

  const char* p_;
  const char* const end_;
  const SearchKernel kernel_;
  const bool lineBreaks_;
};

static bool ReadPlainTasks(std::string_view json, std::vector<JsonFields>& tasks, SearchKernel kernel) {
  PlainJson plain(json, kernel);
  std::size_t count = 0;
  plain.Blanks();
  if (!plain.Take('[')) return false;
  plain.Blanks();
  if (!plain.Take(']')) {
    for (;;) {
      if (count == tasks.size()) tasks.emplace_back();
      JsonFields& task = tasks[count++];
      task.Clear(JsonFields::Kind::Object);
      if (!plain.Object(task)) return false;
      plain.Blanks();
      if (plain.Take(']')) break;
      if (!plain.Take(',')) return false;
      plain.Blanks();
    }
  }
  plain.Blanks();
  if (!plain.atEnd()) return false;
  tasks.resize(count);
  return true;
}

class JsonValue : public JsonFields {
 public:
  std::string text;

  // Parses `json`; one that is not UTF-8 (a page saved in GBK) is read as
  // GB18030. False when it is no JSON. `padded`: the bytes past its end may
  // be read (simdjson reads up to 64 of them).
  bool Parse(std::string_view json, bool padded = false) {
    // A list's keys and its folder and referer are mostly strings without
    // escapes, whose text is what their quotes hold: no parser is started.
    if (json.size() >= 2 && json.front() == '"' && json.back() == '"') {
      const std::string_view inner = json.substr(1, json.size() - 2);
      if (std::none_of(inner.begin(), inner.end(),
                       [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }) &&
          charset::IsUtf8(inner)) {
        Reset();
        kind = Kind::String;
        text.assign(inner);
        return true;
      }
    }
    if (ParseAs(json, padded)) return true;
    return !charset::IsUtf8(json) && ParseAs(charset::AsUtf8(json));
  }

  // ParseTasks(array, padded, kernel) parses a JSON array of tasks in one
  // go, each element's fields into `tasks` (resized to the elements). False
  // when it is no JSON array of UTF-8: the caller then reads its tasks one by
  // one, as each may be read in its own way. `padded` as for Parse; `kernel`
  // the searches'.
  std::vector<JsonFields> tasks;
#if QUENLOW_SIMDJSON
  static constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;
#else
  static constexpr std::size_t kPadding = 0;
#endif

 private:
  void Reset() {
    Clear(Kind::None);
    text.clear();
  }

#if QUENLOW_SIMDJSON
  bool ParseAs(std::string_view json, bool padded = false) {
    Reset();
    // The parser reads a little past the text's end: where the caller has
    // no room there, a buffer of our own has.
    if (!padded) {
      padded_.assign(json);
      padded_.reserve(json.size() + kPadding);
      json = padded_;
    }
    simdjson::dom::element value;
    if (parser_.parse(json.data(), json.size(), false).get(value) != simdjson::SUCCESS) return false;
    switch (value.type()) {
      case simdjson::dom::element_type::STRING: {
        kind = Kind::String;
        std::string_view string;
        if (value.get_string().get(string) == simdjson::SUCCESS) text.assign(string);
        break;
      }
      case simdjson::dom::element_type::ARRAY: kind = Kind::Array; break;
      case simdjson::dom::element_type::OBJECT: {
        kind = Kind::Object;
        simdjson::dom::object object;
        if (value.get_object().get(object) != simdjson::SUCCESS) return false;
        ReadFields(object, *this);
        break;
      }
      default: kind = Kind::Other; break;
    }
    return true;
  }

  // A later field of the same name holding no string takes the earlier one's place.
  template <class Fields>
  static void ReadFields(simdjson::dom::object object, Fields& fields) {
    for (const simdjson::dom::key_value_pair field : object) {
      std::string* into = fields.Field(field.key);
      std::string_view string;
      if (into != nullptr) {
        if (field.value.get_string().get(string) == simdjson::SUCCESS) {
          into->assign(string);
        } else {
          into->clear();
        }
      }
    }
  }

 public:
  bool ParseTasks(std::string_view json, bool padded, SearchKernel kernel) {
    if (kPlainTasksFirst && ReadPlainTasks(json, tasks, kernel)) {
#ifdef QUENLOW_CHECK_PLAIN_TASKS
      // The fuzzing build: the parser must read plain tasks as they were read.
      const std::vector<JsonFields> plain = tasks;
      if (!ParseTasksWithParser(json, padded) || tasks.size() != plain.size()) std::abort();
      for (std::size_t i = 0; i < plain.size(); ++i) {
        if (tasks[i].kind != plain[i].kind || tasks[i].url != plain[i].url || tasks[i].name != plain[i].name ||
            tasks[i].dir != plain[i].dir) {
          std::abort();
        }
      }
#endif
      return true;
    }
    return ParseTasksWithParser(json, padded);
  }

 private:
  bool ParseTasksWithParser(std::string_view json, bool padded) {
    if (!padded) {
      padded_.assign(json);
      padded_.reserve(json.size() + kPadding);
      json = padded_;
    }
    simdjson::dom::array array;
    if (parser_.parse(json.data(), json.size(), false).get_array().get(array) != simdjson::SUCCESS) return false;
    tasks.resize(array.size());
    std::size_t i = 0;
    for (const simdjson::dom::element element : array) {
      JsonFields& task = tasks[i++];
      simdjson::dom::object object;
      if (element.get_object().get(object) == simdjson::SUCCESS) {
        task.Clear(Kind::Object);
        ReadFields(object, task);
      } else {
        task.Clear(element.is_string() ? Kind::String : element.is_array() ? Kind::Array : Kind::Other);
      }
    }
    return true;
  }

  simdjson::dom::parser parser_;
  std::string padded_;
#else
  bool ParseAs(std::string_view json, bool = false) {
    Reset();
    Events events(*this, nullptr);
    return Run(json, events);
  }

 public:
  bool ParseTasks(std::string_view json, bool, SearchKernel kernel) {
    if (kPlainTasksFirst && ReadPlainTasks(json, tasks, kernel)) return true;  // always so here
    Events events(*this, &tasks);
    const bool parsed = Run(json, events);
    tasks.resize(events.read());
    return parsed;
  }

 private:
  template <class Events>
  static bool Run(std::string_view json, Events& events) {
#ifdef _WIN32
    // The parser the program's other JSON goes through (its size).
    return ParseJsonEvents(json, events);
#else
    return ParseJson(json, events);
#endif
  }

  // Reads one value into the JsonValue, or, given `tasks`, an array whose
  // elements are each read as a task.
  class Events final : public nlohmann::json_sax<nlohmann::json> {
   public:
    Events(JsonValue& value, std::vector<JsonFields>* tasks) : value_(value), tasks_(tasks), top_(tasks != nullptr ? 1 : 0) {}
    std::size_t read() const { return read_; }
    bool null() override { return Scalar(); }
    bool boolean(bool) override { return Scalar(); }
    bool number_integer(number_integer_t) override { return Scalar(); }
    bool number_unsigned(number_unsigned_t) override { return Scalar(); }
    bool number_float(number_float_t, const string_t&) override { return Scalar(); }
    bool binary(binary_t&) override { return Scalar(); }
    bool string(string_t& string) override {
      if (depth_ < top_) return false;  // an array of tasks is an array
      if (depth_ == top_) {
        if (!Begin(Kind::String)) return false;
        if (tasks_ == nullptr) value_.text = std::move(string);
      } else if (depth_ == top_ + 1 && kind_ == Kind::Object) {
        if (std::string* into = Field()) *into = std::move(string);
      }
      return true;
    }
    bool start_object(std::size_t) override { return Open(Kind::Object); }
    bool start_array(std::size_t) override { return Open(Kind::Array); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool key(string_t& key) override {
      if (depth_ == top_ + 1) {
        key_ = std::move(key);
        // A later field of the same name holding no string takes the earlier one's place.
        if (std::string* into = Field()) into->clear();
      }
      return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

   private:
    // A value at the depth read begins: the value, or the next task. An
    // array of tasks is an array.
    bool Begin(Kind what) {
      if (depth_ == 0 && tasks_ != nullptr) return what == Kind::Array;
      kind_ = what;
      if (tasks_ == nullptr) {
        value_.kind = what;
        return true;
      }
      if (read_ == tasks_->size()) tasks_->emplace_back();
      (*tasks_)[read_++].Clear(what);
      return true;
    }
    std::string* Field() { return tasks_ == nullptr ? value_.Field(key_) : (*tasks_)[read_ - 1].Field(key_); }
    bool Scalar() { return depth_ > top_ || (depth_ == top_ && Begin(Kind::Other)); }
    bool Open(Kind what) {
      if (depth_ <= top_ && !Begin(what)) return false;
      ++depth_;
      return true;
    }
    bool Close() {
      --depth_;
      return true;
    }
    JsonValue& value_;
    std::vector<JsonFields>* tasks_;
    const int top_;
    Kind kind_ = Kind::None;
    std::string key_;
    int depth_ = 0;
    std::size_t read_ = 0;
  };
#endif
};

TaskListReader::TaskListReader(bool scanning, SearchKernel kernel) : scanning_(scanning), kernel_(kernel) {}
TaskListReader::~TaskListReader() = default;

// The parser, made once and kept: it keeps its buffers from task to task.
JsonValue& TaskListReader::Parser() {
  if (json_ == nullptr) json_ = std::make_unique<JsonValue>();
  return *json_;
}

void TaskListReader::Start(std::uint64_t number, const TextPosition& start, unsigned mended) {
  list_ = List();
  list_.mended = mended;
  report_ = ListReport();
  report_.list = number;
  report_.start = start;
  logical_.clear();
  member_.clear();
  batch_.resize(1);
  elementStart_ = 1;
  pending_.clear();
}

void TaskListReader::Warn(const char* warning) {
  std::vector<std::string>& warnings = report_.warnings;
  if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) warnings.emplace_back(warning);
}

// The JSON ends at `end`, broken for the reason given. A Base64 list goes on
// to its payload's end, which ends it.
void TaskListReader::Stop(std::uint64_t end, const char* error) {
  if (list_.stage != Stage::Reading) return;
  ReadPending();
  list_.stage = list_.form == Form::Base64 ? Stage::JsonEnded : Stage::Ended;
  list_.end = end;
  if (error != nullptr && list_.error == nullptr && list_.cutShort == nullptr) list_.error = error;
}

// The text ends at `end` before the list's object closes.
void TaskListReader::CutShort(std::uint64_t end) {
  Stop(end, nullptr);
  list_.cutShort = kNotClosed;
}

// ---- The form

std::size_t TaskListReader::Feed(std::string_view bytes, std::uint64_t offset) {
  const std::size_t read = FeedForms(bytes, offset);
  // The tasks the text given holds are handed on before more is asked for.
  ReadPending();
  return read;
}

std::size_t TaskListReader::FeedForms(std::string_view bytes, std::uint64_t offset) {
  List& list = list_;
  std::size_t i = 0;
  while (i < bytes.size() && list.stage != Stage::Ended) {
    const char c = bytes[i];
    switch (list.form) {
      case Form::Undecided:
        // The first byte names the form.
        if (c == '{') {
          list.form = Form::Brace;
          OpenList();
          ++i;
        } else if (c == '%' || c == '&') {
          list.form = Form::Escaped;
          if (c == '&') list.escapes = Unescaper(MendedEntity);
        } else if (IsBase64Symbol(c)) {
          list.form = Form::Base64;
          list.payloadStart = offset + i;
        } else {
          Stop(offset + i, kNoList);
        }
        break;
      case Form::Brace:
        // Quotes written as references ("{&quot;tasks&quot;…", as in an
        // attribute) make the whole list one to read through its escapes;
        // JSON as copied has a plain quote there.
        if (c == ' ' || c == '\t') {
          ++i;
        } else if (c == '&') {
          list.form = Form::Escaped;
          list.escapes = Unescaper(MendedEntity);  // its URLs' own %XX stay as they are
          list.mended |= MendedEntity;
        } else {
          list.form = Form::Raw;
        }
        break;
      case Form::Raw: i += Json(bytes.substr(i), offset + i); break;
      case Form::Escaped: i += FeedEscaped(bytes.substr(i), offset + i); break;
      case Form::Base64: i += FeedBase64(bytes.substr(i), offset + i); break;
    }
  }
  return i;
}

// A list written with escapes: the JSON it stands for is read a chunk at a
// time, its runs between escapes copied whole and each escape read where it
// lies; an escape that the piece cuts goes through the unescaper a byte at
// a time, which reads it by the same rules. Each byte read keeps where its
// raw bytes end, so that whatever pieces the text came in, a task or the
// list ends at the same offset and the same raw bytes are consumed. The
// list ends with the escape that closed its object; in text, a raw line
// break ends it too. Returns the raw bytes consumed.
std::size_t TaskListReader::FeedEscaped(std::string_view bytes, std::uint64_t offset) {
  // Chunks small enough for 32-bit offsets and a small buffer. What follows
  // a list on its line is read with it: a list's first chunk is small, as
  // most lists are, so that a page written on one line is not read many
  // times over; the next are larger, up to the largest.
  constexpr std::size_t kFirstChunk = std::size_t{4} << 10, kChunk = std::size_t{64} << 10;
  List& list = list_;
  logical_.clear();
  spans_.clear();
  spanHint_ = 0;
  pastBase_ = offset;
  if (list.escapes.pending()) {
    // The bytes a cut escape produces all end with the byte that completed
    // or broke it, as the unescaper reads a byte at a time.
    unsigned mended = MendedNothing;
    list.escapes.Feed(bytes[0], offset, [&](char b, std::uint64_t, unsigned m) {
      mended |= m;
      logical_ += b;
    });
    spans_.push_back({0, 1, 0, mended});
    return std::max<std::size_t>(ReadEscaped(mended), 1);
  }
  const std::size_t limit = std::min(bytes.size(), std::clamp(list.chunk, kFirstChunk, kChunk));
  list.chunk = 2 * limit;
  if (logical_.capacity() < limit) logical_.reserve(limit);
  const Unescaped chunk =
      UnescapeChunk(kernel_, bytes, limit, list.escapes.readsPercent(), scanning_, logical_, spans_);
  const std::size_t read = ReadEscaped(chunk.mended);
  if (list.stage != Stage::Reading) return read;
  switch (chunk.end) {
    case Unescaped::End::CutEscape:
      // Its first byte goes to the unescaper, which reads it as the rest comes.
      list.escapes.Feed(bytes[chunk.read], offset + chunk.read, [](char, std::uint64_t, unsigned) {});
      return chunk.read + 1;
    case Unescaped::End::LineBreak: CutShort(offset + chunk.read); break;
    case Unescaped::End::Limit: break;
  }
  return chunk.read;
}

// Reads what logical_ holds as JSON (`mended`: the Mended flags of all the
// escapes in it). The list takes the flags of what it read; when it ended,
// the raw bytes consumed up to the byte it ended at are returned, else 0.
std::size_t TaskListReader::ReadEscaped(unsigned mended) {
  std::size_t k = 0;
  while (k < logical_.size() && list_.stage == Stage::Reading) k += Json(std::string_view(logical_).substr(k), k);
  if (list_.stage == Stage::Reading) {
    list_.mended |= mended;
    return 0;
  }
  list_.mended |= SpanMended(spans_, k);
  return k == 0 ? 0 : static_cast<std::size_t>(SpanPast(spans_, k - 1));
}


// A Base64 list: its symbols decoded and read as JSON (offsets in the JSON
// counted in decoded bytes, see EndAt); the payload, and the list with it,
// ends at the first byte that is no symbol, or after its padding.
std::size_t TaskListReader::FeedBase64(std::string_view bytes, std::uint64_t offset) {
  List& list = list_;
  std::size_t i = 0;
  if (!list.padding.open()) {
    std::size_t written = 0;
    i = list.base64.Decode(bytes, false, logical_, written);
    list.mended |= list.base64.mended();
    const std::string_view json(logical_.data(), written);
    for (std::size_t k = 0; k < json.size() && list.stage == Stage::Reading;) {
      k += Json(json.substr(k), list.decoded + k);
    }
    list.decoded += written;
  }
  i += list.padding.Take(bytes.substr(i));
  if (list.padding.closed()) EndPayload(offset + i);
  return i;
}

// The list's text is over at `end`: whole if its JSON ended, cut short if
// its object opened and did not close, no list if it never opened.
void TaskListReader::EndPayload(std::uint64_t end) {
  List& list = list_;
  const bool whole = list.stage == Stage::JsonEnded;
  list.stage = Stage::Ended;
  list.end = end;
  if (whole) return;
  if (!list.opened) {
    if (list.error == nullptr && list.cutShort == nullptr) list.error = kNoList;
  } else {
    list.cutShort = kNotClosed;
  }
}

void TaskListReader::Finish(std::uint64_t offset) {
  if (!ended()) {
    FlushTask(offset);
    EndPayload(offset);
  }
  const List& list = list_;
  report_.end = list.end;
  if (list.error != nullptr) report_.error = list.error;
  if (list.cutShort != nullptr) report_.cutShort = list.cutShort;
  report_.tasks = list.tasks;
  report_.mended = list.mended;
}

// The offset in the text just past the byte at `i` of what Json reads from
// `offset`: the same, except in Base64, where `offset` counts decoded bytes
// and the end is that of the symbols its last byte came from.
std::uint64_t TaskListReader::EndAt(std::uint64_t offset, std::size_t i) const {
  switch (list_.form) {
    case Form::Base64: return list_.payloadStart + ((offset + i + 1) * 4 + 2) / 3;
    case Form::Escaped: return pastBase_ + SpanPast(spans_, offset + i, spanHint_);
    default: return offset + i + 1;
  }
}

// Escaped: a list that breaks at a byte takes the raw bytes it was read
// from; in the other forms it ends before it.
std::uint64_t TaskListReader::StopAt(std::uint64_t offset, std::size_t i) const {
  return list_.form == Form::Escaped ? EndAt(offset, i) : offset + i;
}

// Escaped: the line break stands at the last of its raw bytes.
std::uint64_t TaskListReader::BreakAt(std::uint64_t offset, std::size_t i) const {
  return list_.form == Form::Escaped ? EndAt(offset, i) - 1 : offset + i;
}

// ---- The nesting and the meaning

void TaskListReader::OpenList() {
  list_.opened = true;
  list_.json.OpenObject();
  member_.clear();
  list_.member = Member::Key;
}

// The list breaks off: a task whose text is whole is still read.
void TaskListReader::FlushTask(std::uint64_t end) {
  if (list_.tasksArray == Tasks::Open && list_.json.depth() == 2 && !list_.json.inString() &&
      !TrimBlanks(std::string_view(batch_).substr(elementStart_)).empty()) {
    EndElement(false, end);
  }
  ReadPending();
}

// The text of the member or the task being read, as far as it is kept.
void TaskListReader::Collect(std::string_view text) {
  List& list = list_;
  if (list.tasksArray == Tasks::Open && list.json.depth() >= 2) {
    if (list.elementTooLarge) return;
    if (batch_.size() - elementStart_ + text.size() > LargestTask) {
      list.elementTooLarge = true;
      batch_.resize(elementStart_);
      return;
    }
    batch_.append(text);
    return;
  }
  if (list.member != Member::Key && list.member != Member::Kept) return;
  if (member_.size() + text.size() > LargestTask) {
    list.member = list.member == Member::Key ? Member::KeyTooLarge : Member::TooLarge;
    member_.clear();
    return;
  }
  member_.append(text);
}

// Reads JSON text; returns how much of it was read: all of it, unless the
// list ended (its object closed, or what was read is no JSON list).
std::size_t TaskListReader::Json(std::string_view text, std::uint64_t offset) {
  List& list = list_;
  if (list.stage != Stage::Reading) return text.size();
  // Escaped: the byte the list stops at is read (its raw bytes consumed).
  JsonRun run{text, offset, list.form == Form::Escaped ? std::size_t{1} : std::size_t{0}, 0};
  if (!list.opened) {
    run.from = OpenObject(run);
    if (!list.opened) return run.from;
  }
  const bool lineEnds = scanning_ && list.form != Form::Base64;
  const std::size_t i = list.json.Read(text, run.from, kernel_, lineEnds, [&](JsonNesting::Event event, char c,
                                                                               std::size_t at) {
    return AtStructure(run, event, c, at);
  });
  if (list.stage == Stage::Reading) Keep(run, i);
  return i;
}

// The text a list's escapes or Base64 stand for opens with its object, after
// blanks. Returns where the object's members begin, or, where the list has
// not opened, the bytes read (all blanks, or up to what is no object).
std::size_t TaskListReader::OpenObject(const JsonRun& run) {
  std::size_t i = 0;
  while (i < run.text.size() && IsBlank(run.text[i])) ++i;
  if (i == run.text.size()) return i;
  if (run.text[i] != '{') {
    Stop(StopAt(run.offset, i), kNoList);
    return i + run.taken;
  }
  OpenList();
  return i + 1;
}

// What is read is kept in runs: [from, to) is kept by the member or the task
// it belongs to, which a separator changes.
void TaskListReader::Keep(JsonRun& run, std::size_t to) {
  if (to > run.from) Collect(run.text.substr(run.from, to - run.from));
  run.from = to;
}

// A byte of the structure at `at`: what it ends or opens. Returns
// JsonNesting::kGoOn, or the bytes read where the list stops at it.
// Inlined where the nesting calls it for every byte of the structure.
[[gnu::always_inline]] inline std::size_t TaskListReader::AtStructure(JsonRun& run, JsonNesting::Event event, char c, std::size_t at) {
  using Event = JsonNesting::Event;
  List& list = list_;
  const std::size_t depth = list.json.depth();
  switch (event) {
    case Event::LineBreak:
      Keep(run, at);
      CutShort(BreakAt(run.offset, at));
      return at + run.taken;
    case Event::TooDeep:
      Keep(run, at);
      Stop(StopAt(run.offset, at), N_("the task list is nested too deep"));
      return at + run.taken;
    case Event::Mismatch:
      Keep(run, at);
      FlushTask(EndAt(run.offset, at));
      Stop(StopAt(run.offset, at), kNotJson);
      return at + run.taken;
    case Event::Open:
      if (depth == 1 && c == '[' && (list.member == Member::Kept || list.member == Member::TooLarge) &&
          list.key == "tasks" && !list.arrayMet()) {
        Keep(run, at);
        if (TrimBlanks(member_).empty()) {
          OpenTasks(run, at);
          if (const std::size_t next = ReadTaskAt(run, at + 1); next != 0) return JsonNesting::kResumeAt | next;
        }
      }
      return JsonNesting::kGoOn;
    case Event::Close:
      if (list.tasksArray == Tasks::Open && depth == 2) {
        Keep(run, at);
        EndElement(true, EndAt(run.offset, at));
        ReadPending();
        list.tasksArray = Tasks::Closed;
        run.from = at + 1;
      } else if (depth == 1) {
        Keep(run, at);
        EndMember();
        EndList(EndAt(run.offset, at));
        return at + 1;
      }
      return JsonNesting::kGoOn;
    case Event::Comma:
      if (depth == 1) {
        Keep(run, at);
        EndMember();
        run.from = at + 1;
      } else if (list.tasksArray == Tasks::Open && depth == 2) {
        Keep(run, at);
        EndElement(false, EndAt(run.offset, at));
        list.comma = true;
        run.from = at + 1;
        if (const std::size_t next = ReadTaskAt(run, at + 1); next != 0) return JsonNesting::kResumeAt | next;
      }
      return JsonNesting::kGoOn;
    case Event::Colon:
      if (depth == 1 && (list.member == Member::Key || list.member == Member::KeyTooLarge)) {
        Keep(run, at);
        EndKey();
        run.from = at + 1;
      }
      return JsonNesting::kGoOn;
  }
  return JsonNesting::kGoOn;
}

// The "tasks" array opens at `at`: each task is read on its own, as soon as
// it is whole.
void TaskListReader::OpenTasks(JsonRun& run, std::size_t at) {
  list_.tasksArray = Tasks::Open;
  batch_.resize(1);
  elementStart_ = 1;
  list_.elementTooLarge = list_.comma = list_.elementRead = false;
  run.from = at + 1;
}

// Where a task is plain and its text whole in what is read, from `from`
// (after its array's '[' or the ',' before it), it is read as it lies:
// without the nesting, without copying its text and without the parser,
// which would read it the same way. Returns where the separator after it
// is, the next byte the nesting reads; 0 where the task is left to them.
std::size_t TaskListReader::ReadTaskAt(JsonRun& run, std::size_t from) {
  List& list = list_;
  // Line breaks end a list where the nesting says they do.
  PlainJson plain(run.text.substr(from), kernel_, !(scanning_ && list.form != Form::Base64));
  plain.Blanks();
  if (!plain.Is('{')) return 0;
  // The tasks before it go first, in their order.
  ReadPending();
  struct Fields {
    ListTask& task;
    void Set(std::string_view key, std::string_view text, bool) {
      if (std::string_view* into = TaskField(key, task.url, task.name, task.dir)) *into = text;
    }
  } fields{task_};
  task_.url = task_.name = task_.dir = {};
  if (!plain.Object(fields)) return 0;
  plain.Blanks();
  if (!plain.Is(',') && !plain.Is(']')) return 0;
  const std::size_t at = from + plain.read(run.text.substr(from));
  if (at - from > LargestTask) return 0;
#ifdef QUENLOW_CHECK_PLAIN_TASKS
  // The fuzzing build: the parser must read the task as it was read here.
  JsonValue& json = Parser();
  const ListTask read = task_;
  if (!json.Parse(TrimBlanks(run.text.substr(from, at - from))) || json.kind != JsonFields::Kind::Object ||
      json.url != read.url || json.name != read.name || json.dir != read.dir) {
    std::abort();
  }
#endif
  task_.error = nullptr;
  task_.end = EndAt(run.offset, at);
  ++list.tasks;
  TaskRead();
  list.elementRead = true;
  run.from = at;
  return at;
}

// A member's key ended at its ':'.
void TaskListReader::EndKey() {
  List& list = list_;
  JsonValue& key = Parser();
  const bool string = key.Parse(TrimBlanks(member_)) && key.kind == JsonValue::Kind::String;
  list.key = string ? std::move(key.text) : std::string();
  if (!string) Warn(kNotJson);
  const bool kept = list.key == "tasks" || list.key == "taskGroupName" || list.key == "downloadDir" ||
                    list.key == "referer" || list.key == "opt";
  list.member = kept ? Member::Kept : Member::Value;
  member_.clear();
}

// A member of the list's object ended: its value, where it is one the list
// keeps, is parsed now.
void TaskListReader::EndMember() {
  List& list = list_;
  const std::string_view value = TrimBlanks(member_);
  if (list.member == Member::Key || list.member == Member::KeyTooLarge) {
    if (!value.empty()) Warn(kNotJson);
  } else if (list.member == Member::TooLarge) {
    Warn(N_("a field of the task list is too large to read"));
  } else if (list.member == Member::Kept && !(list.key == "tasks" && list.arrayMet())) {
    JsonValue& parsed = Parser();
    if (!parsed.Parse(value)) {
      Warn(kNotJson);
    } else if (list.key == "tasks") {
      list.tasksArray = Tasks::Given;
      if (parsed.kind != JsonValue::Kind::Array) Warn(N_("the task list's \"tasks\" is not a list"));
    } else if (list.key == "opt") {
      list.sawOpt = true;
    } else if (parsed.kind == JsonValue::Kind::String) {
      if (list.arrayMet()) {
        Warn(N_("a field of the task list comes after its tasks and applies to none of them"));
      }
      std::string text = std::move(parsed.text);
      if (list.key == "taskGroupName") {
        list.folder = std::move(text);
        list.groupNamed = true;
      } else if (list.key == "downloadDir") {
        list.downloadDir = std::move(text);
        if (!list.groupNamed) list.folder = list.downloadDir;
      } else {
        list.referer = std::move(text);
      }
    }
  }
  member_.clear();
  list.key.clear();
  list.member = Member::Key;
}

// A task's text ended (at a ',' or the array's ']'): kept to be parsed with
// the others, unless it is empty.
void TaskListReader::EndElement(bool closing, std::uint64_t end) {
  // Most lists are parsed whole at once; a long one, a batch at a time.
  constexpr std::size_t kBatch = std::size_t{64} << 10;
  List& list = list_;
  if (list.elementRead) {
    list.elementRead = false;
    return;
  }
  const bool tooLarge = list.elementTooLarge;
  list.elementTooLarge = false;
  if (!tooLarge && TrimBlanks(std::string_view(batch_).substr(elementStart_)).empty()) {
    batch_.resize(elementStart_);
    // "[]" holds no task; "[,", ",]" and ",," an empty one.
    if (!closing || list.comma) {
      ReadPending();  // what the list says is wrong comes in the order it is met
      Warn(kNotJson);
    }
    return;
  }
  pending_.push_back({elementStart_, batch_.size(), end, tooLarge});
  if (!tooLarge) batch_ += ',';
  elementStart_ = batch_.size();
  if (batch_.size() >= kBatch) ReadPending();
}

void TaskListReader::ReadPending() {
  if (pending_.empty()) return;
  List& list = list_;
  // The comma after the last task closes the array; what follows it (the
  // task being read) is what the parser may read past the end.
  std::string_view array = "[]";
  if (elementStart_ > 1) {
    batch_[elementStart_ - 1] = ']';
    if (batch_.capacity() < elementStart_ + JsonValue::kPadding) batch_.reserve(elementStart_ + JsonValue::kPadding);
    array = std::string_view(batch_.data(), elementStart_);
  }
  JsonValue& json = Parser();
  const std::size_t whole = static_cast<std::size_t>(
      std::count_if(pending_.begin(), pending_.end(), [](const Pending& task) { return !task.tooLarge; }));
  // One that does not parse, or reads as more or fewer tasks than the
  // nesting found ("[1 2]"), is read a task at a time.
  const bool atOnce = json.ParseTasks(array, elementStart_ > 1, kernel_) && json.tasks.size() == whole;
  std::size_t k = 0;
  for (const Pending& pending : pending_) {
    // Its strings keep their room from task to task.
    task_.url = task_.name = task_.dir = {};
    task_.error = nullptr;
    task_.end = pending.past;
    // The task's fields, read with the others or alone.
    const JsonFields* read = nullptr;
    if (atOnce && !pending.tooLarge) {
      read = &json.tasks[k++];
    } else if (!pending.tooLarge &&
               json.Parse(TrimBlanks(std::string_view(batch_).substr(pending.start, pending.end - pending.start)))) {
      read = &json;
    }
    if (pending.tooLarge) {
      task_.error = N_("the task is too large to read");
    } else if (read == nullptr) {
      task_.error = N_("the task is not valid JSON");
    } else if (read->kind != JsonFields::Kind::Object) {
      task_.error = N_("the task is not a JSON object");
    } else {
      task_.url = read->url;
      task_.name = read->name;
      task_.dir = read->dir;
    }
    ++list.tasks;
    TaskRead();
  }
  pending_.clear();
  batch_.erase(1, elementStart_ - 1);
  elementStart_ = 1;
}

void TaskListReader::EndList(std::uint64_t end) {
  ReadPending();
  List& list = list_;
  list.stage = list.form == Form::Base64 ? Stage::JsonEnded : Stage::Ended;  // Base64's ends with its payload
  if (list.stage == Stage::Ended) list.end = end;
  if (list.tasksArray == Tasks::None) {
    list.error = list.sawOpt
                     ? N_("the \"thunderx://\" object asks a program to act (\"opt\"), not to download: nothing in it is followed")
                     : N_("the \"thunderx://\" object has no \"tasks\": no task list");
  } else if (list.tasks == 0) {
    list.error = N_("the task list holds no task");
  }
}

// ---- A task read

// A task of the list being read: what the list gives every task made safe
// (once, where it changes), its url converted as a record is, its name and
// folder made safe, and handed to the task sink.
void TaskListReader::TaskRead() {
  List& list = list_;
  ListReport& listReport = report_;
  if (task_.error == nullptr && TrimBlanks(task_.url).empty()) task_.error = N_("the task has no \"url\"");
  if (list.folder != list.folderRead) {
    list.folderRead = list.folder;
    const SafePath safe = SafeFolder(list.folderRead);
    listReport.folder = safe.path;
    if (safe.warning != nullptr) Warn(safe.warning);
  }
  if (list.referer != list.refererRead) {
    list.refererRead = list.referer;
    const bool web = IsWebAddress(list.refererRead);
    listReport.referer = web ? list.refererRead : std::string();
    if (!web) Warn(NotSentReferer());
  }
  if (sink_ == nullptr) return;
  const ListTask& task = task_;
  TaskReport& report = taskReport_;
  report.Clear();
  report.chain.push_back(Scheme::List);
  report.start = listReport.start;
  report.end = task.end;
  report.list = listReport.list;
  report.task = list.tasks;
  // What was mended in reading the list is its own report's (known only as
  // its text is read); a task tells what was mended in its link.
  report.referer = listReport.referer;
  url_.text.clear();
  if (task.error != nullptr) {
    report.error = task.error;
    sink_->Task(report, {});
    return;
  }
  // Most tasks have no folder of their own: the list's is theirs.
  if (task.dir.empty()) {
    report.folder.assign(listReport.folder);
  } else {
    const SafePath dir = SafeFolder(task.dir);
    if (dir.warning != nullptr) report.warnings.emplace_back(dir.warning);
    JoinPath(report.folder, listReport.folder, dir.path);
  }
  if (const char* warning = SafeFileName(task.name, report.name)) report.warnings.emplace_back(warning);
  JoinPath(report.path, report.folder, report.name);
  // A link is read as a record is; any other address is taken as it is.
  // The address is handed on where it lies: in the decoded link, in the
  // list's text, or in what the link reader wrote.
  const std::string_view url = TrimBlanks(task.url);
  const std::optional<Scheme> scheme = SchemeAt(url);
  std::string_view address;
  if (scheme == Scheme::List) {
    report.error = N_("a task list inside a task list is not read");
  } else if (const std::optional<PlainLink> plain = scheme ? ReadPlainLink(url, '\n', plainScratch_, kernel_) : std::nullopt) {
    // Most are plain links, read at once as records are.
    report.chain.push_back(plain->scheme);
    address = plain->address;
  } else if (scheme) {
    if (urlReader_ == nullptr) urlReader_ = std::make_unique<LinkReader>(false, kernel_);
    urlReader_->Reset();
    urlReader_->Feed(url, url_);
    urlReader_->Finish(url_);
    const LinkReport& inner = urlReader_->report();
    report.chain.insert(report.chain.end(), inner.chain.begin(), inner.chain.end());
    report.warnings.insert(report.warnings.end(), inner.warnings.begin(), inner.warnings.end());
    report.error = inner.error;
    report.mended |= inner.mended;
    address = url_.text;
  } else {
    AddressShape shape;
    shape.Feed(url);
    if (shape.shaped()) {
      address = url;
    } else {
      report.error = N_("the task's url is not an address");
    }
  }
  sink_->Task(report, report.error.empty() ? address : std::string_view());
}

}  // namespace quenlow::links
