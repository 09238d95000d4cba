#include "downloader/remembered.h"

#include <cstdint>

#include "downloader/own_aria2.h"
#include "downloader/settings.h"
#include "links/forms.h"

namespace quenlow::downloader {
namespace {

// A line of the file: a word, then fields apart by single spaces; a field's
// '%', blanks and control bytes percent-encoded, so that a text of many
// lines is one line.
constexpr std::string_view kHeading = "quenlow-handover downloads 1";
// Past this the file is no one's we wrote (a page of 10,000 tasks is a few MB).
constexpr std::size_t kMostBytes = 256u << 20;

void AppendField(std::string& line, std::string_view field) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  line += ' ';
  for (const char c : field) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '%') {
      line += '%';
      line += kHex[byte >> 4];
      line += kHex[byte & 15];
    } else {
      line += c;
    }
  }
}

// The fields of a line, decoded; nothing where one is malformed.
std::optional<std::vector<std::string>> Fields(std::string_view line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ') {
      fields.emplace_back();
    } else if (c == '%') {
      if (i + 2 >= line.size()) return std::nullopt;
      const int high = links::HexValue(line[i + 1]), low = links::HexValue(line[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      fields.back() += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// A number of up to `digits` decimal digits (a row's index, a size).
bool ParseCount(const std::string& text, std::uint64_t& value, std::size_t digits = 19) {
  if (text.empty() || text.size() > digits) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

bool ParseIndex(const std::string& text, std::size_t& value) {
  std::uint64_t index = 0;
  if (!ParseCount(text, index, 12)) return false;
  value = static_cast<std::size_t>(index);
  return true;
}

std::size_t Unfinished(const HandedLinks& links) {
  std::size_t count = 0;
  for (const HandedRow& row : links.rows()) count += row.unfinished() ? 1 : 0;
  return count;
}

}  // namespace

std::string RememberedFile() {
  std::string file = SettingsFile();
  const std::size_t slash = file.find_last_of("/\\");
  if (slash == std::string::npos) return {};
  file.resize(slash + 1);
  return file + "downloads";
}

std::string Remember(const HandedLinks& links, const SentTo& to) {
  const std::vector<HandedRow>& rows = links.rows();
  const std::vector<HandedLinks::Given>& texts = links.texts();
  std::string bytes;
  for (std::size_t t = 0; t < texts.size(); ++t) {
    const std::size_t first = texts[t].first;
    const std::size_t end = t + 1 < texts.size() ? texts[t + 1].first : rows.size();
    std::string gids;
    bool unfinished = false;
    for (std::size_t i = first; i < end; ++i) {
      const HandedRow& row = rows[i];
      if (row.unfinished()) {
        unfinished = true;
        gids += "gid";
        AppendField(gids, std::to_string(i - first));
        AppendField(gids, row.gid);
        gids += '\n';
      } else if (row.queued && row.followed && row.status.state == DownloadStatus::State::Complete) {
        // Done: shown done at the next start, and never queued again.
        gids += "done";
        AppendField(gids, std::to_string(i - first));
        AppendField(gids, row.gid);
        AppendField(gids, std::to_string(row.status.total));
        AppendField(gids, row.status.path);
        AppendField(gids, row.status.dir);
        AppendField(gids, row.sentDir);
        gids += '\n';
      }
    }
    if (!unfinished) continue;
    bytes += "text";
    AppendField(bytes, texts[t].text);
    bytes += '\n';
    bytes += gids;
  }
  if (bytes.empty()) return {};
  std::string heading(kHeading);
  heading += "\nto";
  AppendField(heading, to.rpc);
  AppendField(heading, to.own ? "own" : "users");
  return heading + '\n' + bytes;
}

std::optional<SentTo> Recall(HandedLinks& links, std::string_view bytes) {
  SentTo to;
  bool headed = false, aimed = false;
  constexpr std::size_t kNoText = static_cast<std::size_t>(-1);
  std::size_t first = kNoText;  // the last text's first row
  std::size_t end = 0;          // and the end of its rows
  bool any = false;
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    const std::string_view line = bytes.substr(0, newline);
    bytes.remove_prefix(newline == std::string_view::npos ? bytes.size() : newline + 1);
    if (!headed) {
      if (line != kHeading) return std::nullopt;  // another version's, or no file of ours
      headed = true;
      continue;
    }
    const std::optional<std::vector<std::string>> fields = Fields(line);
    if (!fields) continue;
    const std::string& word = (*fields)[0];
    if (word == "to" && fields->size() == 3) {
      to = {(*fields)[1], (*fields)[2] == "own"};
      aimed = true;
    } else if (word == "text" && fields->size() == 2 && aimed) {
      // A text the window holds already keeps its own rows.
      first = links.Add((*fields)[1]);
      end = links.rows().size();
      if (first == end) first = kNoText;
    } else if (word == "gid" && fields->size() == 3 && first != kNoText) {
      std::size_t offset = 0;
      const std::string& gid = (*fields)[2];
      if (!ParseIndex((*fields)[1], offset) || offset >= end - first || !IsGid(gid)) continue;
      // The same text reads to the same rows; one without an address now
      // (a build that reads it otherwise) is left as it reads.
      if (!links.rows()[first + offset].hasAddress()) continue;
      links.Queued(first + offset, gid);
      any = true;
    } else if (word == "done" && fields->size() == 7 && first != kNoText) {
      std::size_t offset = 0;
      std::uint64_t total = 0;
      const std::string& gid = (*fields)[2];
      if (!ParseIndex((*fields)[1], offset) || offset >= end - first || !IsGid(gid) ||
          !ParseCount((*fields)[3], total) || !links.rows()[first + offset].hasAddress()) {
        continue;
      }
      DownloadStatus done;
      done.state = DownloadStatus::State::Complete;
      done.total = done.done = total;
      done.path = Printable((*fields)[4]);
      done.dir = Printable((*fields)[5]);
      links.Done(first + offset, gid, std::move(done), Printable((*fields)[6]));
    }
  }
  if (!any) return std::nullopt;
  return to;
}

std::optional<SentTo> RememberedDownloads::Recall(HandedLinks& links, std::string& error) {
  std::string bytes;
  bool missing = false;
  if (file_.empty() || !ReadOwnFile(file_, kMostBytes, bytes, &error, &missing)) {
    if (missing) error.clear();
    return std::nullopt;
  }
  std::optional<SentTo> to = downloader::Recall(links, bytes);
  unfinished_ = Unfinished(links);
  return to;
}

std::string RememberedDownloads::Keep(const HandedLinks& links, const SentTo& to, bool sent) {
  const std::size_t unfinished = Unfinished(links);
  // A look at aria2 changes only states; what is kept changes when a
  // download was done with. A send may change GIDs (a retry).
  if (!sent && unfinished == unfinished_) return {};
  if (file_.empty()) return "no home folder for this user";
  const std::string error = WriteOwnFile(file_, Remember(links, to));
  if (error.empty()) unfinished_ = unfinished;
  return error;
}

Aria2Settings FollowAgain(const SentTo& to, const Aria2Settings& kept, std::string& said) {
  if (to.own) {
    OwnAria2 own = FindOrStartOwnAria2(kept.dir);
    said = OwnAria2Said(own).localized;
    return own.settings;
  }
  if (to.rpc == kept.rpc) return kept;
  Aria2Settings elsewhere;
  elsewhere.rpc = to.rpc;
  return elsewhere;
}

}  // namespace quenlow::downloader
