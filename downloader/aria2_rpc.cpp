#include "downloader/aria2_rpc.h"

#include <algorithm>
#include <iterator>

#include "conversion/charset.h"

#include "downloader/json_text.h"
#include "downloader/local_trust.h"

namespace quenlow::downloader {

std::string RandomGid() { return RandomHex(8); }

bool IsGid(std::string_view text) {
  if (text.size() != 16) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

namespace {

// The start of a request: its version, id and method.
std::string RequestHead(const char* method) {
  // The params array is left open: the caller adds its parameters and closes with "]}", or with
  // "]]}" when it opened a list of calls inside.
  return std::string(R"({"jsonrpc":"2.0","id":"quenlow","method":")") + method + R"(","params":[)";
}

// The secret as aria2 takes it, the first of a call's parameters (then a
// comma, where more follow); nothing without one.
std::string Token(const Aria2Settings& settings, bool more) {
  if (settings.secret.empty()) return {};
  std::string token;
  AppendJsonString(token, "token:" + settings.secret);
  return more ? token + ',' : token;
}

// What is kept of an answer, whoever gives it: aria2 answers a call of
// hundreds of downloads in a few hundred kilobytes, three levels deep.
const JsonKept kAnswerKept{{"jsonrpc", "result", "error"}, 4, std::size_t{4} << 20};

// The parsed answer, or why there is none; Answered only for a JSON-RPC 2.0
// object that came with aria2's statuses: 200, or 400 where it refuses the
// call as a whole (a wrong secret).
RpcState Parse(const HttpAnswer& http, JsonPaths& answer, long& status, const JsonKept& kept = kAnswerKept) {
  status = http.status;
  switch (http.outcome) {
    case HttpAnswer::Outcome::BadAddress: return RpcState::BadAddress;
    case HttpAnswer::Outcome::Unreachable: return RpcState::Unreachable;
    case HttpAnswer::Outcome::Lost: return RpcState::Lost;
    case HttpAnswer::Outcome::TimedOut: return RpcState::TimedOut;
    case HttpAnswer::Outcome::TooLarge: return RpcState::TooLarge;
    case HttpAnswer::Outcome::TlsFailed: return RpcState::TlsFailed;
    case HttpAnswer::Outcome::Stranger: return RpcState::Stranger;
    case HttpAnswer::Outcome::Answered: break;
  }
  if (http.status != 200 && http.status != 400) return RpcState::HttpStatus;
  answer = ReadJson(http.body, kept);
  if (answer.tooLarge) return RpcState::TooLarge;
  const std::string* version = answer.String("jsonrpc");
  if (!answer.valid || answer.Object("") == nullptr || version == nullptr || *version != "2.0") {
    return RpcState::NotAria2;
  }
  return RpcState::Answered;
}

// aria2's words for an error object at `path`, or null where there is none.
const std::string* Message(const JsonPaths& answer, std::string_view path) {
  return answer.Object(path) != nullptr ? answer.String(Inside(path, "message")) : nullptr;
}

bool Unauthorized(const JsonPaths& answer, std::string_view path) {
  const std::string* message = Message(answer, path);
  return message != nullptr && *message == "Unauthorized";
}

// Whether a system.multicall's answer holds an answer for each of `count`
// calls: Answered, or what it is instead (a whole refused, or not aria2's).
RpcState EachAnswered(const JsonPaths& answer, std::size_t count) {
  if (answer.Has("error") && answer.others.count("error") == 0) {  // "error": null is no error
    // Any other error for the whole batch is taken as a sign that the other end is not aria2.
    return Unauthorized(answer, "error") ? RpcState::Unauthorized : RpcState::NotAria2;
  }
  const JsonPaths::Container* each = answer.Array("result");
  // The count must match exactly, because callers pair entries with their downloads by position
  // alone.
  return each != nullptr && each->size == count ? RpcState::Answered : RpcState::NotAria2;
}

}  // namespace

namespace {

// A download manager's address is one the user did not type: whoever
// listens there first gets what is sent, so only this user's program does.
HttpPost Guarded(const std::string& rpc, HttpPost post) {
  if (rpc != ManagersRpc && rpc != "http://localhost:16800/jsonrpc") return post;
  return [post = std::move(post)](const std::string& url, const std::string& body) {
    if (ListenerAt(16800) == Listener::Others) {
      HttpAnswer refused;
      refused.outcome = HttpAnswer::Outcome::Stranger;
      return refused;
    }
    return post(url, body);
  };
}

}  // namespace

Aria2Client::Aria2Client(Aria2Settings settings, HttpPost post)
    : settings_(std::move(settings)), post_(Guarded(settings_.rpc, std::move(post))) {}

std::string Aria2Client::VersionRequest() const {
  return RequestHead("aria2.getVersion") + Token(settings_, false) + "]}";
}

std::string Aria2Client::AddRequest(const Aria2Download* first, std::size_t count) const {
  std::string request = RequestHead("system.multicall") + "[";
  const std::string token = Token(settings_, true);
  for (std::size_t i = 0; i < count; ++i) {
    const Aria2Download& download = first[i];
    if (i != 0) request += ',';
    request += R"({"methodName":"aria2.addUri","params":[)" + token + "[";
    AppendJsonString(request, download.uri);
    request += "],{";
    bool any = false;
    for (const auto& [name, value] : {std::pair<const char*, const std::string*>{"dir", &settings_.dir},
                                      {"out", &download.out},
                                      {"referer", &download.referer},
                                      {"gid", &download.gid}}) {
      if (value->empty()) continue;
      if (any) request += ',';
      any = true;
      AppendJsonString(request, name);
      request += ':';
      AppendJsonString(request, *value);
    }
    request += "}]}";
  }
  return request + "]]}";
}

VersionAnswer Aria2Client::Test() const {
  VersionAnswer result;
  JsonPaths answer;
  if ((result.state = Parse(post_(settings_.rpc, VersionRequest()), answer, result.status)) != RpcState::Answered) {
    return result;
  }
  // Parse lets a refusal through as Answered, because it is a proper JSON-RPC object, so the
  // secret is judged here.
  if (Unauthorized(answer, "error")) {
    result.state = RpcState::Unauthorized;
    return result;
  }
  const std::string* version = answer.Object("result") != nullptr ? answer.String("result/version") : nullptr;
  if (version == nullptr) {
    result.state = RpcState::NotAria2;
    return result;
  }
  result.version = Printable(*version);
  return result;
}

SendAnswer Aria2Client::Send(const std::vector<Aria2Download>& downloads, std::size_t batch) const {
  SendAnswer result;
  // aria2 writes the folder into its session a line an option: a line
  // break would be an option of the sender's choosing at its next start.
  if (HasControlCharacter(settings_.dir)) {
    result.state = RpcState::BadFolder;
    return result;
  }
  result.state = RpcState::Answered;
  for (std::size_t from = 0; from < downloads.size(); from += batch) {
    const std::size_t count = std::min(batch, downloads.size() - from);
    JsonPaths answer;
    if ((result.state = Parse(post_(settings_.rpc, AddRequest(downloads.data() + from, count)), answer,
                              result.status)) != RpcState::Answered) {
      return result;
    }
    if (const RpcState state = EachAnswered(answer, count); state != RpcState::Answered) {
      result.state = state;
      return result;
    }
    bool allUnauthorized = true;
    const std::size_t first = result.each.size();
    for (std::size_t i = 0; i < count; ++i) {
      // aria2 wraps each call's result in an array; a failed call is its
      // error object.
      const std::string one = Inside("result", std::to_string(i));
      DownloadAnswer download;
      const std::string* gid = answer.Array(one) != nullptr ? answer.String(Inside(one, "0")) : nullptr;
      if (gid != nullptr && IsGid(*gid)) {
        download.gid = *gid;
      } else if (gid != nullptr) {
        // Written to terminals and files and sent back: aria2's own are
        // 16 hex digits, anything else is no aria2's.
        download.error = "not a GID: " + Printable(gid->substr(0, 40));
      } else {
        const std::string* message = Message(answer, one);
        download.error = message != nullptr ? Printable(*message) : "?";
      }
      allUnauthorized = allUnauthorized && download.error == "Unauthorized";
      result.each.push_back(std::move(download));
    }
    if (count > 0 && allUnauthorized) {
      result.each.resize(first);
      result.state = RpcState::Unauthorized;
      return result;
    }
  }
  return result;
}

std::string Aria2Client::EachRequest(const char* method, const std::vector<std::string>& gids,
                                     std::string_view more) const {
  // The method and the extra text go in as raw JSON, only the GIDs through AppendJsonString. The
  // extra text must therefore be empty or start with the comma that separates it from the GID.
  std::string request = RequestHead("system.multicall") + "[";
  const std::string token = Token(settings_, true);
  for (std::size_t i = 0; i < gids.size(); ++i) {
    if (i != 0) request += ',';
    request += R"({"methodName":")";
    request += method;
    request += R"(","params":[)" + token;
    AppendJsonString(request, gids[i]);
    request += more;
    request += "]}";
  }
  return request + "]]}";
}

std::string Aria2Client::StatusRequest(const std::vector<std::string>& gids, bool files) const {
  return EachRequest("aria2.tellStatus", gids,
                     files ? R"(,["status","totalLength","completedLength","downloadSpeed","errorCode","errorMessage",)"
                             R"("followedBy","dir","files"])"
                           : R"(,["status","totalLength","completedLength","downloadSpeed","errorCode","errorMessage",)"
                             R"("followedBy"])");
}

namespace {

// aria2 writes its numbers as strings of digits.
std::uint64_t Number(const JsonPaths& answer, std::string_view path) {
  const std::string* text = answer.String(path);
  if (text == nullptr) return 0;
  std::uint64_t value = 0;
  for (const char c : *text) {
    // The bound leaves room for one more digit of any value, so the next line cannot overflow. The
    // largest number read is 18446744073709551609; a larger one, like text with anything but
    // digits, gives 0.
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

DownloadStatus::State StateNamed(const std::string* name) {
  using State = DownloadStatus::State;
  if (name == nullptr) return State::Unknown;
  for (const auto& [word, state] : {std::pair<std::string_view, State>{"active", State::Active},
                                    {"waiting", State::Waiting},
                                    {"paused", State::Paused},
                                    {"complete", State::Complete},
                                    {"error", State::Error},
                                    {"removed", State::Removed}}) {
    if (*name == word) return state;
  }
  return State::Unknown;
}

// The GIDs of one request from `from` on: aria2 refuses a request over
// 2 MiB (its rpc-max-request-size).
std::vector<std::string> BatchAt(const std::vector<std::string>& gids, std::size_t from) {
  const auto end = std::min(from + RpcBatch, gids.size());
  return {gids.begin() + static_cast<std::ptrdiff_t>(from), gids.begin() + static_cast<std::ptrdiff_t>(end)};
}

// A status answer holds a few short strings for each download; a file's
// path is six levels down.
const JsonKept kStatusKept{{"jsonrpc", "result", "error"}, 6, std::size_t{16} << 20};

}  // namespace

StatusAnswer Aria2Client::Status(const std::vector<std::string>& gids, bool files) const {
  // In batches: a request of thousands would pass aria2's bound, and an
  // answer of thousands of paths the bound kept for one.
  if (gids.size() > RpcBatch) {
    StatusAnswer whole;
    whole.state = RpcState::Answered;
    for (std::size_t from = 0; from < gids.size(); from += RpcBatch) {
      StatusAnswer part = Status(BatchAt(gids, from), files);
      whole.status = part.status;
      if (part.state != RpcState::Answered) {
        whole.state = part.state;
        whole.each.clear();
        return whole;
      }
      std::move(part.each.begin(), part.each.end(), std::back_inserter(whole.each));
    }
    return whole;
  }
  StatusAnswer result;
  if (gids.empty()) {
    result.state = RpcState::Answered;
    return result;
  }
  const HttpAnswer http = post_(settings_.rpc, StatusRequest(gids, files));
  JsonPaths answer;
  if ((result.state = Parse(http, answer, result.status, kStatusKept)) != RpcState::Answered) return result;
  if ((result.state = EachAnswered(answer, gids.size())) != RpcState::Answered) return result;
  bool allUnauthorized = true;
  for (std::size_t i = 0; i < gids.size(); ++i) {
    // Each call's result is an array holding the status; a failed call (a
    // GID aria2 does not know) is its error object.
    const std::string one = Inside(Inside("result", std::to_string(i)), "0");
    DownloadStatus download;
    const std::string* message = Message(answer, Inside("result", std::to_string(i)));
    allUnauthorized = allUnauthorized && message != nullptr && *message == "Unauthorized";
    if (answer.Object(one) != nullptr) {
      download.state = StateNamed(answer.String(Inside(one, "status")));
      download.total = Number(answer, Inside(one, "totalLength"));
      download.done = Number(answer, Inside(one, "completedLength"));
      download.speed = Number(answer, Inside(one, "downloadSpeed"));
      if (const std::string* error = answer.String(Inside(one, "errorMessage"));
          error != nullptr && download.state == DownloadStatus::State::Error) {
        download.error = Printable(*error);
        download.errorCode = static_cast<unsigned>(std::min<std::uint64_t>(Number(answer, Inside(one, "errorCode")), 999));
      }
      if (const std::string* path = answer.String(Inside(one, "files/0/path")); path != nullptr) {
        download.path = Printable(*path);
      }
      if (const std::string* dir = answer.String(Inside(one, "dir")); dir != nullptr) download.dir = Printable(*dir);
      // A metalink, a torrent or a magnet is done once its description is:
      // the file it leads to is followed in its place.
      if (const std::string* next = answer.String(Inside(Inside(one, "followedBy"), "0"));
          next != nullptr && IsGid(*next) && download.state == DownloadStatus::State::Complete) {
        download.followedBy = *next;
      }
      if (files && download.state == DownloadStatus::State::Complete && download.followedBy.empty() &&
          !download.path.empty() && IsLoopback(settings_.rpc) && !IsRegularFile(download.path)) {
        download.state = DownloadStatus::State::Error;
        download.error = "aria2 says it is done, but no file is at " + download.path;
      }
    }
    result.each.push_back(std::move(download));
  }
  if (allUnauthorized) {
    result.each.clear();
    result.state = RpcState::Unauthorized;
  }
  return result;
}

std::optional<std::uint64_t> Aria2Client::UnderWay() const {
  JsonPaths answer;
  long status = 0;
  if (Parse(post_(settings_.rpc, RequestHead("aria2.getGlobalStat") + Token(settings_, false) + "]}"), answer,
            status) != RpcState::Answered ||
      answer.Object("result") == nullptr) {
    return std::nullopt;
  }
  return Number(answer, "result/numActive") + Number(answer, "result/numWaiting");
}

StatusAnswer Aria2Client::Follow(const std::vector<std::string>& gids) const {
  StatusAnswer answer = Status(gids);
  if (answer.state != RpcState::Answered) return answer;
  std::vector<std::string> done;
  std::vector<std::size_t> doneAt;
  for (std::size_t i = 0; i < answer.each.size(); ++i) {
    if (answer.each[i].state != DownloadStatus::State::Complete || !answer.each[i].followedBy.empty()) continue;
    done.push_back(gids[i]);
    doneAt.push_back(i);
  }
  if (done.empty()) return answer;
  const StatusAnswer files = Status(done, true);
  // Without its files a done one is asked again at the next look.
  for (std::size_t k = 0; k < doneAt.size(); ++k) {
    if (files.state == RpcState::Answered && k < files.each.size()) {
      answer.each[doneAt[k]] = files.each[k];
    } else {
      answer.each[doneAt[k]].state = DownloadStatus::State::Active;
    }
  }
  return answer;
}

// For methods without parameters of their own that answer with the plain string "OK"; any other
// result counts as not being aria2.
RpcState Aria2Client::Call(const char* method) const {
  JsonPaths answer;
  long status = 0;
  const RpcState state = Parse(post_(settings_.rpc, RequestHead(method) + Token(settings_, false) + "]}"), answer, status);
  if (state != RpcState::Answered) return state;
  if (Unauthorized(answer, "error")) return RpcState::Unauthorized;
  const std::string* ok = answer.String("result");
  return ok != nullptr && *ok == "OK" ? RpcState::Answered : RpcState::NotAria2;
}

RpcState Aria2Client::Call(const char* method, const std::vector<std::string>& gids) const {
  if (gids.empty()) return RpcState::Answered;
  if (gids.size() > RpcBatch) {  // in batches, as Status
    for (std::size_t from = 0; from < gids.size(); from += RpcBatch) {
      if (const RpcState state = Call(method, BatchAt(gids, from)); state != RpcState::Answered) return state;
    }
    return RpcState::Answered;
  }
  JsonPaths answer;
  long status = 0;
  const RpcState state = Parse(post_(settings_.rpc, EachRequest(method, gids, {})), answer, status, kStatusKept);
  if (state != RpcState::Answered) return state;
  if (const RpcState each = EachAnswered(answer, gids.size()); each != RpcState::Answered) return each;
  // One that could not be (paused already, done) is aria2's to say in its
  // state; a secret refused is refused for all.
  const std::string* first = Message(answer, Inside("result", "0"));
  return first != nullptr && *first == "Unauthorized" ? RpcState::Unauthorized : RpcState::Answered;
}

// Escapes control characters and bytes outside well-formed UTF-8, so that words from the other end
// cannot steer a terminal or break a line. The bytes 61 0A FF become a\n\xff. A backslash in the
// text is not doubled, so the result is for reading, not for turning back into bytes.
std::string Printable(std::string_view words) {
  static const char kHex[] = "0123456789abcdef";
  std::string printable;
  printable.reserve(words.size());
  const auto escape = [&](unsigned char byte) {
    switch (byte) {
      case '\n': printable += "\\n"; return;
      case '\r': printable += "\\r"; return;
      case '\t': printable += "\\t"; return;
      default: printable += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    }
  };
  for (std::size_t i = 0; i < words.size();) {
    const auto byte = static_cast<unsigned char>(words[i]);
    if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
      ++i;
      continue;
    }
    if (byte < 0x80) {
      printable += static_cast<char>(byte);
      ++i;
      continue;
    }
    // A whole UTF-8 character stays, but for the C1 controls (U+0080 to
    // U+009F: a terminal reads U+009B as the start of an escape).
    const std::size_t length = charset::Utf8CharacterAt(words, i);
    // The length is tested before the second byte is read, which keeps the read within the text.
    // U+009B is the bytes C2 9B: C2 is escaped here, and 9B on the next turn because no character
    // starts with it, giving \xc2\x9b.
    const bool c1 = byte == 0xC2 && length == 2 && static_cast<unsigned char>(words[i + 1]) < 0xA0;
    if (length != 0 && !c1) {
      printable += words.substr(i, length);
      i += length;
    } else {
      escape(byte);
      ++i;
    }
  }
  return printable;
}

std::string WithoutCredentials(std::string_view rpc) {
  const std::size_t scheme = rpc.find("://");
  if (scheme == std::string_view::npos) return std::string(rpc);
  const std::size_t host = scheme + 3;
  // User name and password can only stand before the first slash, question mark or hash, so an @
  // later in the path is not mistaken for their end.
  const std::size_t end = std::min(rpc.find_first_of("/?#", host), rpc.size());
  // The last @ counts, so a password that holds one is removed whole: after the scheme,
  // "u:p@q@h/x@y" becomes "h/x@y".
  const std::size_t at = rpc.substr(host, end - host).rfind('@');
  if (at == std::string_view::npos) return std::string(rpc);
  return std::string(rpc.substr(0, host)) + std::string(rpc.substr(host + at + 1));
}

messages::Text Trouble(RpcState state, const std::string& given, long status) {
  using messages::Text;
  const Text rpc = Text::Verbatim(WithoutCredentials(given));
  switch (state) {
    case RpcState::Answered: return {};
    case RpcState::BadAddress: return Text::Fixed(N_("The RPC address must be an http:// or https:// address."));
    case RpcState::Unreachable:
      return Text::Format(N_("Not reachable: nothing answers at %s. Is aria2 running, with --enable-rpc?"), {rpc});
    case RpcState::TimedOut:
      return Text::Format(N_("No answer: %s did not answer within %s seconds."),
                          {rpc, Text::Verbatim(std::to_string((RpcTimeout.count() + 999) / 1000))});
    case RpcState::Unauthorized: return Text::Fixed(N_("Wrong secret: aria2 refused the secret token."));
    case RpcState::NotAria2: return Text::Fixed(N_("What answers at this address is not aria2."));
    case RpcState::HttpStatus:
      return Text::Format(N_("What answers at %s is not aria2: it answered with HTTP status %s."),
                          {rpc, Text::Verbatim(std::to_string(status))});
    case RpcState::TooLarge:
      return Text::Format(N_("What answers at %s is not aria2: its answer is larger than any of aria2's."), {rpc});
    case RpcState::TlsFailed:
      return Text::Format(N_("No secure connection to %s: TLS failed, or its certificate was not accepted."), {rpc});
    case RpcState::Lost:
      return Text::Format(N_("The connection to %s ended without an answer: aria2 may have taken the downloads. They "
                             "are asked after, and sent nowhere else."),
                          {rpc});
    case RpcState::BadFolder:
      return Text::Fixed(N_("The download folder holds a line break or another control character: nothing was sent."));
    case RpcState::Stranger:
      return Text::Format(N_("Another user's program listens at %s: nothing was sent to it."), {rpc});
  }
  return {};
}

bool SuggestStart(RpcState state) { return state == RpcState::Unreachable; }

messages::Text Connected(const std::string& version) {
  return messages::Text::Format(N_("Connected: aria2 %s"), {messages::Text::Verbatim(version)});
}

messages::Text Outcome(const DownloadAnswer& answer) {
  using messages::Text;
  if (answer.queued()) return Text::Format(N_("queued by aria2 (%s)"), {Text::Verbatim(answer.gid)});
  return Text::Format(N_("aria2 refused it: %s"), {Text::Verbatim(answer.error)});
}

const char* StartCommand() {
  // The shell that runs the command expands the openssl call and $HOME, so each run makes a new
  // secret and the text shown holds none.
  return "aria2c --enable-rpc --rpc-listen-port=6800 --rpc-secret=\"$(openssl rand -hex 16)\" "
         "--dir=\"$HOME/Downloads\"";
}

}  // namespace quenlow::downloader
