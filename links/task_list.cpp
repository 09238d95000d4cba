#include "links/task_list.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "codec/base_x_codec.h"
#include "conversion/charset.h"

#ifndef N_
#define N_(text) text
#endif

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

// What a list needs of a JSON value, taken from the parser's events (no
// document is built): what kind of value it is; a string's text; an
// object's "url", "name" and "dir" where they are strings.
class Value final : public nlohmann::json_sax<nlohmann::json> {
 public:
  enum class Kind { None, String, Object, Array, Other };
  Kind kind = Kind::None;
  bool valid = false;
  std::string text, url, name, dir;

  // Parses `text`; one that is not UTF-8 (a page saved in GBK) is read as
  // GB18030. False when it is no JSON.
  bool Parse(std::string_view json) {
    Reset();
    if (nlohmann::json::sax_parse(json.begin(), json.end(), this)) return valid = true;
    if (charset::IsUtf8(json)) return false;
    Reset();
    const std::string utf8 = charset::AsUtf8(json);
    return valid = nlohmann::json::sax_parse(utf8.begin(), utf8.end(), this);
  }

  bool null() override { return Scalar(); }
  bool boolean(bool) override { return Scalar(); }
  bool number_integer(number_integer_t) override { return Scalar(); }
  bool number_unsigned(number_unsigned_t) override { return Scalar(); }
  bool number_float(number_float_t, const string_t&) override { return Scalar(); }
  bool binary(binary_t&) override { return Scalar(); }
  bool string(string_t& value) override {
    if (depth_ == 0) {
      kind = Kind::String;
      text = std::move(value);
    } else if (depth_ == 1 && kind == Kind::Object) {
      if (key_ == "url") url = std::move(value);
      if (key_ == "name") name = std::move(value);
      if (key_ == "dir") dir = std::move(value);
    }
    return true;
  }
  bool start_object(std::size_t) override { return Open(Kind::Object); }
  bool start_array(std::size_t) override { return Open(Kind::Array); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& key) override {
    if (depth_ == 1) key_ = std::move(key);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  void Reset() {
    kind = Kind::None;
    valid = false;
    text.clear();
    url.clear();
    name.clear();
    dir.clear();
    key_.clear();
    depth_ = 0;
  }
  bool Scalar() {
    if (depth_ == 0) kind = Kind::Other;
    return true;
  }
  bool Open(Kind what) {
    if (depth_ == 0) kind = what;
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }
  std::string key_;
  int depth_ = 0;
};

}  // namespace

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
          OpenList(offset + i);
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

void TaskListReader::OpenList(std::uint64_t) {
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
  std::size_t i = 0;
  if (jsonDone_) return text.size();
  while (i < text.size()) {
    if (inString_) {
      if (escape_) {
        escape_ = false;
        Collect(text.substr(i, 1));
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < text.size() && text[j] != '"' && text[j] != '\\' && text[j] != '\n' && text[j] != '\r') ++j;
      Collect(text.substr(i, j - i));
      i = j;
      if (i == text.size()) break;
      const char c = text[i];
      if (c == '\n' || c == '\r') {
        // No JSON string holds a line break: in text it ends the line the list was on.
        if (scanning_ && form_ != Form::Base64) {
          Stop(offset + i, nullptr);
          cutShort_ = N_("the task list's object does not close");
          return i;
        }
        Collect(text.substr(i, 1));
      } else {
        Collect(text.substr(i, 1));
        if (c == '\\') escape_ = true;
        if (c == '"') inString_ = false;
      }
      ++i;
      continue;
    }
    const char c = text[i];
    if (!opened_) {
      // The text a list's escapes or Base64 stand for opens with its object.
      if (Blank(c)) {
        ++i;
        continue;
      }
      if (c != '{') {
        Stop(offset + i, N_("\"thunderx://\" is followed by no task list"));
        return i;
      }
      OpenList(offset + i);
      ++i;
      continue;
    }
    switch (c) {
      case '"':
        inString_ = true;
        Collect(text.substr(i, 1));
        break;
      case '{':
      case '[':
        if (depth_ == DeepestList) {
          Stop(offset + i, N_("the task list is nested too deep"));
          return i;
        }
        if (depth_ == 1 && c == '[' && keyDone_ && key_ == "tasks" && Trim(member_).empty() && !tasksOpened_) {
          // The tasks: each is read on its own, as soon as it is whole.
          tasksOpened_ = tasksSeen_ = inTasks_ = true;
          arrays_ |= std::uint64_t{1} << depth_;
          ++depth_;
          element_.clear();
          elementTooLarge_ = comma_ = false;
          break;
        }
        if (c == '[') {
          arrays_ |= std::uint64_t{1} << depth_;
        } else {
          arrays_ &= ~(std::uint64_t{1} << depth_);
        }
        ++depth_;
        Collect(text.substr(i, 1));
        break;
      case '}':
      case ']': {
        const bool array = ((arrays_ >> (depth_ - 1)) & 1) != 0;
        if (array != (c == ']')) {
          FlushTask(EndAt(offset, i), onTask);
          Stop(offset + i, N_("the task list is not valid JSON"));
          return i;
        }
        if (inTasks_ && depth_ == 2) {
          EndElement(true, EndAt(offset, i), onTask);
          inTasks_ = false;
          --depth_;
          break;
        }
        if (depth_ == 1) {
          EndMember();
          EndList(offset + i + 1);
          return i + 1;
        }
        Collect(text.substr(i, 1));
        --depth_;
        break;
      }
      case ',':
        if (depth_ == 1) {
          EndMember();
        } else if (inTasks_ && depth_ == 2) {
          EndElement(false, EndAt(offset, i), onTask);
          comma_ = true;
        } else {
          Collect(text.substr(i, 1));
        }
        break;
      case ':':
        if (depth_ == 1 && !keyDone_) {
          Value key;
          const bool string = key.Parse(Trim(member_)) && key.kind == Value::Kind::String;
          keyDone_ = true;
          key_ = string ? std::move(key.text) : std::string();
          if (!string) Warn(N_("the task list is not valid JSON"));
          wanted_ = key_ == "tasks" || key_ == "taskGroupName" || key_ == "downloadDir" || key_ == "referer" ||
                    key_ == "opt";
          member_.clear();
          memberTooLarge_ = false;
          break;
        }
        Collect(text.substr(i, 1));
        break;
      case '\n':
      case '\r':
        if (scanning_ && form_ != Form::Base64) {
          Stop(offset + i, nullptr);
          cutShort_ = N_("the task list's object does not close");
          return i;
        }
        Collect(text.substr(i, 1));
        break;
      default: Collect(text.substr(i, 1)); break;
    }
    ++i;
  }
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
    Value parsed;
    if (!parsed.Parse(value)) {
      Warn(N_("the task list is not valid JSON"));
    } else if (key_ == "tasks") {
      tasksSeen_ = true;
      if (parsed.kind != Value::Kind::Array) Warn(N_("the task list's \"tasks\" is not a list"));
    } else if (key_ == "opt") {
      sawOpt_ = true;
    } else if (parsed.kind == Value::Kind::String) {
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
    Value task;
    if (!task.Parse(text)) {
      task_.error = N_("the task is not valid JSON");
    } else if (task.kind != Value::Kind::Object) {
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
