#include "links/task_list.h"

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if QUENLOW_SIMDJSON
#include <simdjson.h>
#else
#include <nlohmann/json.hpp>
#endif

#include "codec/base_x_codec.h"
#include "conversion/charset.h"
#include "messages/mark.h"

namespace quenlow::links {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  return text;
}

bool Base64Symbol(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '-' || c == '_';
}

}  // namespace

// The bytes the JSON reader stops at, in a string and between values; all
// others are kept as they are, in runs.
using Stops = std::array<bool, 256>;
constexpr Stops MakeStops(std::string_view bytes) {
  Stops stops{};
  for (const char c : bytes) stops[static_cast<unsigned char>(c)] = true;
  return stops;
}
constexpr Stops kStringStops = MakeStops("\"\\\r\n");
constexpr Stops kStructureStops = MakeStops("\"{}[],:\r\n");

// The first byte at or after `i` that ends a run of a string's text, or the
// end. Strings (most of a list: its addresses) are passed over sixteen bytes
// at a time.
inline std::size_t FindStringStop(std::string_view text, std::size_t i) {
  const Stops& stops = kStringStops;
#if defined(__SSE2__)
  {
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    // A line break is a control byte: below 0x20, as no other byte of a
    // string may be (compared signed, so bytes over 0x7f pass).
    const __m128i space = _mm_set1_epi8(' ');
    for (; i + 16 <= text.size(); i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      const __m128i low = _mm_andnot_si128(_mm_cmplt_epi8(v, _mm_setzero_si128()), _mm_cmplt_epi8(v, space));
      const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), low));
      if (mask != 0) {
        // A control byte other than a line break is kept as it is.
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        if (stops[static_cast<unsigned char>(text[at])]) return at;
        i = at + 1 - 16;
      }
    }
  }
#endif
  while (i < text.size() && !stops[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

// Between values the runs are short: a key's quote, a number, a colon.
inline std::size_t FindStructureStop(std::string_view text, std::size_t i) {
  while (i < text.size() && !kStructureStops[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

// What a list needs of a JSON value: what kind of value it is; a string's
// text; an object's "url", "name" and "dir" where they are strings. Where
// simdjson is there (Linux), it parses, many times faster; elsewhere (the
// page, Windows) nlohmann-json does, through its events alone (no document
// is built, which keeps the page small).
class JsonValue {
 public:
  enum class Kind { None, String, Object, Array, Other };
  Kind kind = Kind::None;
  std::string text, url, name, dir;

  // Parses `json`; one that is not UTF-8 (a page saved in GBK) is read as
  // GB18030. False when it is no JSON. `padded`: the bytes past its end may
  // be read (simdjson reads up to 64 of them).
  // Where a task's field of that name is kept; null for the fields ignored.
  std::string* Field(std::string_view key) {
    return key == "url" ? &url : key == "name" ? &name : key == "dir" ? &dir : nullptr;
  }

  bool Parse(std::string_view json, bool padded = false) {
    if (ParseAs(json, padded)) return true;
    return !charset::IsUtf8(json) && ParseAs(charset::AsUtf8(json));
  }
#if QUENLOW_SIMDJSON
  static constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;
#else
  static constexpr std::size_t kPadding = 0;
#endif

 private:
  void Reset() {
    kind = Kind::None;
    text.clear();
    url.clear();
    name.clear();
    dir.clear();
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
        for (const simdjson::dom::key_value_pair field : object) {
          std::string* into = Field(field.key);
          std::string_view string;
          if (into != nullptr) {
            if (field.value.get_string().get(string) == simdjson::SUCCESS) {
              into->assign(string);
            } else {
              into->clear();
            }
          }
        }
        break;
      }
      default: kind = Kind::Other; break;
    }
    return true;
  }

  simdjson::dom::parser parser_;
  std::string padded_;
#else
  bool ParseAs(std::string_view json, bool = false) {
    Reset();
    Events events(*this);
    return nlohmann::json::sax_parse(json.begin(), json.end(), &events);
  }

  class Events final : public nlohmann::json_sax<nlohmann::json> {
   public:
    explicit Events(JsonValue& value) : value_(value) {}
    bool null() override { return Scalar(); }
    bool boolean(bool) override { return Scalar(); }
    bool number_integer(number_integer_t) override { return Scalar(); }
    bool number_unsigned(number_unsigned_t) override { return Scalar(); }
    bool number_float(number_float_t, const string_t&) override { return Scalar(); }
    bool binary(binary_t&) override { return Scalar(); }
    bool string(string_t& string) override {
      if (depth_ == 0) {
        value_.kind = Kind::String;
        value_.text = std::move(string);
      } else if (depth_ == 1 && value_.kind == Kind::Object) {
        if (std::string* into = value_.Field(key_)) *into = std::move(string);
      }
      return true;
    }
    bool start_object(std::size_t) override { return Open(Kind::Object); }
    bool start_array(std::size_t) override { return Open(Kind::Array); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool key(string_t& key) override {
      if (depth_ == 1) {
        key_ = std::move(key);
        // A later field of the same name holding no string takes the earlier one's place.
        if (std::string* into = value_.Field(key_)) into->clear();
      }
      return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

   private:
    bool Scalar() {
      if (depth_ == 0) value_.kind = Kind::Other;
      return true;
    }
    bool Open(Kind what) {
      if (depth_ == 0) value_.kind = what;
      ++depth_;
      return true;
    }
    bool Close() {
      --depth_;
      return true;
    }
    JsonValue& value_;
    std::string key_;
    int depth_ = 0;
  };
#endif
};

TaskListReader::TaskListReader(bool scanning) : scanning_(scanning) {}
TaskListReader::~TaskListReader() = default;

// The parser, made once and kept: it keeps its buffers from task to task.
JsonValue& TaskListReader::Parser() {
  if (json_ == nullptr) json_ = std::make_unique<JsonValue>();
  return *json_;
}

void TaskListReader::Start() {
  form_ = Form::Undecided;
  escapes_ = Unescaper(MendedPercent | MendedEntity);
  logical_.clear();
  accumulator_ = 0;
  bitCount_ = 0;
  opened_ = ended_ = jsonDone_ = false;
  padding_ = 0;
  payloadStart_ = decoded_ = 0;
  depth_ = 0;
  arrays_ = 0;
  inString_ = escape_ = false;
  member_.clear();
  key_.clear();
  keyDone_ = wanted_ = memberTooLarge_ = false;
  inTasks_ = tasksOpened_ = tasksSeen_ = sawOpt_ = false;
  elementTooLarge_ = comma_ = false;
  element_.clear();
  folder_.clear();
  downloadDir_.clear();
  referer_.clear();
  groupNamed_ = false;
  error_ = cutShort_ = nullptr;
  warnings_.clear();
  end_ = tasks_ = 0;
  mended_ = MendedNothing;
}

void TaskListReader::Warn(const char* warning) {
  if (std::find(warnings_.begin(), warnings_.end(), warning) == warnings_.end()) warnings_.push_back(warning);
}

// The list ends at `end`, broken for the reason given.
void TaskListReader::Stop(std::uint64_t end, const char* error) {
  if (ended_) return;
  ended_ = jsonDone_ = true;
  end_ = end;
  if (error != nullptr && error_ == nullptr && cutShort_ == nullptr) error_ = error;
}

std::size_t TaskListReader::Feed(std::string_view bytes, std::uint64_t offset, const OnTask& onTask) {
  std::size_t i = 0;
  while (i < bytes.size() && !ended_) {
    const char c = bytes[i];
    switch (form_) {
      case Form::Undecided:
        // The first byte names the form.
        if (c == '{') {
          form_ = Form::Brace;
          OpenList();
          ++i;
        } else if (c == '%' || c == '&') {
          form_ = Form::Escaped;
          if (c == '&') escapes_ = Unescaper(MendedEntity);
        } else if (Base64Symbol(c)) {
          form_ = Form::Base64;
          payloadStart_ = offset + i;
        } else {
          Stop(offset + i, N_("\"thunderx://\" is followed by no task list"));
        }
        break;
      case Form::Brace:
        // Quotes written as references ("{&quot;tasks&quot;…", as in an
        // attribute) make the whole list one to read through its escapes;
        // JSON as copied has a plain quote there.
        if (c == ' ' || c == '\t') {
          ++i;
        } else if (c == '&') {
          form_ = Form::Escaped;
          escapes_ = Unescaper(MendedEntity);  // its URLs' own %XX stay as they are
          mended_ |= MendedEntity;
        } else {
          form_ = Form::Raw;
        }
        break;
      case Form::Raw: i += Json(bytes.substr(i), offset + i, onTask); break;
      case Form::Escaped: {
        if (scanning_ && (c == '\n' || c == '\r') && !escapes_.pending()) {
          Stop(offset + i, nullptr);
          cutShort_ = N_("the task list's object does not close");
          break;
        }
        logical_.clear();
        escapes_.Feed(c, offset + i, [&](char b, std::uint64_t, unsigned m) {
          mended_ |= m;
          logical_ += b;
        });
        ++i;
        // The list ends with the escape that closed its object.
        for (std::size_t k = 0; k < logical_.size() && !ended_;) {
          k += Json(std::string_view(logical_).substr(k), offset + i - 1, onTask);
          if (ended_ && cutShort_ == nullptr) end_ = offset + i;
        }
        break;
      }
      case Form::Base64: {
        // The payload ends at the first byte that is no symbol (a '=' of
        // padding is its last); the list ends with it.
        std::size_t run = i;
        while (padding_ == 0 && run < bytes.size() && Base64Symbol(bytes[run])) ++run;
        DecodeBase64(bytes.substr(i, run - i));
        if (!logical_.empty() && !jsonDone_) {
          // Offsets in the JSON are counted in decoded bytes (see EndAt).
          for (std::size_t k = 0; k < logical_.size() && !jsonDone_;) {
            k += Json(std::string_view(logical_).substr(k), decoded_ + k, onTask);
          }
          ended_ = false;  // only the payload's end ends it
        }
        decoded_ += logical_.size();
        i = run;
        // Padding ends the payload, and so does any other byte; the list
        // takes up to two '=', which may come in pieces of their own.
        while (i < bytes.size() && bytes[i] == '=' && padding_ < 2) {
          ++padding_;
          ++i;
        }
        if (i < bytes.size() || padding_ == 2) EndPayload(offset + i);
        break;
      }
    }
  }
  return i;
}

void TaskListReader::DecodeBase64(std::string_view run) {
  logical_.clear();
  if (run.empty()) return;
  std::string symbols(run);
  for (char& c : symbols) {
    if (c == '-' || c == '_') {
      c = c == '-' ? '+' : '/';
      mended_ |= MendedUrlSafe;
    }
  }
  logical_.resize(codec::DecodedSizeBound(symbols.size(), 6) + 1);
  bool stopped = false;
  const std::size_t size = codec::DecodeBase64Piece(
      reinterpret_cast<const std::uint8_t*>(symbols.data()), reinterpret_cast<std::uint8_t*>(logical_.data()),
      symbols.size(), accumulator_, bitCount_, stopped);
  logical_.resize(size);
}

void TaskListReader::EndPayload(std::uint64_t end) {
  const bool whole = jsonDone_;
  jsonDone_ = false;
  if (!opened_ && !whole) {
    Stop(end, N_("\"thunderx://\" is followed by no task list"));
  } else {
    Stop(end, nullptr);
    if (!whole) cutShort_ = N_("the task list's object does not close");
  }
}

void TaskListReader::Finish(std::uint64_t offset, const OnTask& onTask) {
  if (ended_) return;
  FlushTask(offset, onTask);
  EndPayload(offset);
}

// The list breaks off: a task whose text is whole is still read.
void TaskListReader::FlushTask(std::uint64_t end, const OnTask& onTask) {
  if (inTasks_ && depth_ == 2 && !inString_ && !Trim(element_).empty()) EndElement(false, end, onTask);
}

void TaskListReader::OpenList() {
  opened_ = true;
  depth_ = 1;
  arrays_ = 0;
  member_.clear();
  keyDone_ = false;
}

// The offset in the text just past the byte at `i` of what Json reads from
// `offset`: the same, except in Base64, where `offset` counts decoded bytes
// and the end is that of the symbols its last byte came from.
std::uint64_t TaskListReader::EndAt(std::uint64_t offset, std::size_t i) const {
  if (form_ != Form::Base64) return offset + i + 1;
  return payloadStart_ + ((offset + i + 1) * 4 + 2) / 3;
}

// The text of the member or the task being read, as far as it is kept.
void TaskListReader::Collect(std::string_view text) {
  if (inTasks_ && depth_ >= 2) {
    if (elementTooLarge_) return;
    if (element_.size() + text.size() > LargestTask) {
      elementTooLarge_ = true;
      element_.clear();
      return;
    }
    element_.append(text);
    return;
  }
  if ((keyDone_ && !wanted_) || memberTooLarge_) return;
  if (member_.size() + text.size() > LargestTask) {
    memberTooLarge_ = true;
    member_.clear();
    return;
  }
  member_.append(text);
}

// Reads JSON text; returns how much of it was read: all of it, unless the
// list ended (its object closed, or what was read is no JSON list).
std::size_t TaskListReader::Json(std::string_view text, std::uint64_t offset, const OnTask& onTask) {
  if (jsonDone_) return text.size();
  std::size_t i = 0;
  // What is read is kept in runs: [from, i) is still to be kept, by the
  // member or the task it belongs to, which a separator changes.
  std::size_t from = 0;
  auto keep = [&](std::size_t to) {
    if (to > from) Collect(text.substr(from, to - from));
    from = to;
  };
  const bool lineEnds = scanning_ && form_ != Form::Base64;
  while (i < text.size()) {
    if (inString_) {
      if (escape_) {
        escape_ = false;
        ++i;
        continue;
      }
      i = FindStringStop(text, i);
      if (i == text.size()) break;
      const char c = text[i];
      if (c == '\\') {
        escape_ = true;
      } else if (c == '"') {
        inString_ = false;
      } else if (lineEnds) {
        // No JSON string holds a line break: in text it ends the line the list was on.
        keep(i);
        Stop(offset + i, nullptr);
        cutShort_ = N_("the task list's object does not close");
        return i;
      }
      ++i;
      continue;
    }
    if (!opened_) {
      // The text a list's escapes or Base64 stand for opens with its object.
      const char c = text[i];
      if (Blank(c)) {
        from = ++i;
        continue;
      }
      if (c != '{') {
        Stop(offset + i, N_("\"thunderx://\" is followed by no task list"));
        return i;
      }
      OpenList();
      from = ++i;
      continue;
    }
    i = FindStructureStop(text, i);
    if (i == text.size()) break;
    const char c = text[i];
    switch (c) {
      case '"': inString_ = true; break;
      case '{':
      case '[':
        if (depth_ == DeepestList) {
          keep(i);
          Stop(offset + i, N_("the task list is nested too deep"));
          return i;
        }
        if (depth_ == 1 && c == '[' && keyDone_ && key_ == "tasks" && !tasksOpened_) {
          keep(i);
          if (Trim(member_).empty()) {
            // The tasks: each is read on its own, as soon as it is whole.
            tasksOpened_ = tasksSeen_ = inTasks_ = true;
            arrays_ |= std::uint64_t{1} << depth_;
            ++depth_;
            element_.clear();
            elementTooLarge_ = comma_ = false;
            from = i + 1;
            break;
          }
        }
        if (c == '[') {
          arrays_ |= std::uint64_t{1} << depth_;
        } else {
          arrays_ &= ~(std::uint64_t{1} << depth_);
        }
        ++depth_;
        break;
      case '}':
      case ']': {
        const bool array = ((arrays_ >> (depth_ - 1)) & 1) != 0;
        if (array != (c == ']')) {
          keep(i);
          FlushTask(EndAt(offset, i), onTask);
          Stop(offset + i, N_("the task list is not valid JSON"));
          return i;
        }
        if (inTasks_ && depth_ == 2) {
          keep(i);
          EndElement(true, EndAt(offset, i), onTask);
          inTasks_ = false;
          --depth_;
          from = i + 1;
          break;
        }
        if (depth_ == 1) {
          keep(i);
          EndMember();
          EndList(offset + i + 1);
          return i + 1;
        }
        --depth_;
        break;
      }
      case ',':
        if (depth_ == 1) {
          keep(i);
          EndMember();
          from = i + 1;
        } else if (inTasks_ && depth_ == 2) {
          keep(i);
          EndElement(false, EndAt(offset, i), onTask);
          comma_ = true;
          from = i + 1;
        }
        break;
      case ':':
        if (depth_ == 1 && !keyDone_) {
          keep(i);
          JsonValue& key = Parser();
          const bool string = key.Parse(Trim(member_)) && key.kind == JsonValue::Kind::String;
          keyDone_ = true;
          key_ = string ? std::move(key.text) : std::string();
          if (!string) Warn(N_("the task list is not valid JSON"));
          wanted_ = key_ == "tasks" || key_ == "taskGroupName" || key_ == "downloadDir" || key_ == "referer" ||
                    key_ == "opt";
          member_.clear();
          memberTooLarge_ = false;
          from = i + 1;
        }
        break;
      default:  // a line break
        if (lineEnds) {
          keep(i);
          Stop(offset + i, nullptr);
          cutShort_ = N_("the task list's object does not close");
          return i;
        }
        break;
    }
    ++i;
  }
  keep(i);
  return i;
}

// A member of the list's object ended: its value, where it is one the list
// keeps, is parsed now.
void TaskListReader::EndMember() {
  const std::string_view value = Trim(member_);
  if (!keyDone_) {
    if (!value.empty()) Warn(N_("the task list is not valid JSON"));
  } else if (memberTooLarge_) {
    Warn(N_("a field of the task list is too large to read"));
  } else if (wanted_ && !(key_ == "tasks" && tasksOpened_)) {
    JsonValue& parsed = Parser();
    if (!parsed.Parse(value)) {
      Warn(N_("the task list is not valid JSON"));
    } else if (key_ == "tasks") {
      tasksSeen_ = true;
      if (parsed.kind != JsonValue::Kind::Array) Warn(N_("the task list's \"tasks\" is not a list"));
    } else if (key_ == "opt") {
      sawOpt_ = true;
    } else if (parsed.kind == JsonValue::Kind::String) {
      if (tasksOpened_) Warn(N_("a field of the task list comes after its tasks and applies to none of them"));
      std::string text = std::move(parsed.text);
      if (key_ == "taskGroupName") {
        folder_ = std::move(text);
        groupNamed_ = true;
      } else if (key_ == "downloadDir") {
        downloadDir_ = std::move(text);
        if (!groupNamed_) folder_ = downloadDir_;
      } else {
        referer_ = std::move(text);
      }
    }
  }
  member_.clear();
  key_.clear();
  keyDone_ = wanted_ = memberTooLarge_ = false;
}

// A task's text ended (at a ',' or the array's ']'): parsed, and handed on.
void TaskListReader::EndElement(bool closing, std::uint64_t end, const OnTask& onTask) {
  // The task's text lies in element_, which is given room past it.
  element_.reserve(element_.size() + JsonValue::kPadding);
  const std::string_view text = Trim(element_);
  task_ = ListTask{};
  task_.end = end;
  if (elementTooLarge_) {
    task_.error = N_("the task is too large to read");
  } else if (text.empty()) {
    // "[]" holds no task; "[,", ",]" and ",," an empty one.
    if (!closing || comma_) Warn(N_("the task list is not valid JSON"));
    element_.clear();
    return;
  } else {
    JsonValue& task = Parser();
    if (!task.Parse(text, true)) {
      task_.error = N_("the task is not valid JSON");
    } else if (task.kind != JsonValue::Kind::Object) {
      task_.error = N_("the task is not a JSON object");
    } else {
      task_.url = std::move(task.url);
      task_.name = std::move(task.name);
      task_.dir = std::move(task.dir);
      if (Trim(task_.url).empty()) task_.error = N_("the task has no \"url\"");
    }
  }
  element_.clear();
  elementTooLarge_ = false;
  ++tasks_;
  onTask(task_);
}

void TaskListReader::EndList(std::uint64_t end) {
  jsonDone_ = true;
  if (form_ != Form::Base64) {  // Base64's list ends with its payload
    ended_ = true;
    end_ = end;
  }
  if (!tasksSeen_) {
    error_ = sawOpt_ ? N_("the \"thunderx://\" object asks a program to act (\"opt\"), not to download: nothing in it is followed")
                     : N_("the \"thunderx://\" object has no \"tasks\": no task list");
  } else if (tasks_ == 0) {
    error_ = N_("the task list holds no task");
  }
}

}  // namespace quenlow::links
