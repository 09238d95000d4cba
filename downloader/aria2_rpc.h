// aria2's JSON-RPC interface, as every native front end speaks it: a test of
// the connection (aria2.getVersion) and sending downloads (aria2.addUri, many
// in one system.multicall), with what each answer means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloader/http.h"
#include "messages/messages.h"

namespace quenlow::downloader {

inline constexpr const char* DefaultRpc = "http://localhost:6800/jsonrpc";
// Where popular aria2-based download managers have theirs listen.
inline constexpr const char* ManagersRpc = "http://127.0.0.1:16800/jsonrpc";
// How long a request may take before the front end says aria2 gave no answer.
inline constexpr std::chrono::milliseconds RpcTimeout{5000};
// Downloads sent in one request: well within aria2's time for an answer.
inline constexpr std::size_t RpcBatch = 500;

// Where aria2 listens and what it is told: its secret (sent as "token:…"
// and nowhere else) and the folder to download to (empty: aria2's own).
struct Aria2Settings {
  std::string rpc = DefaultRpc;
  std::string secret;
  std::string dir;
  std::string aria2c = {};  // the aria2c to start as Quenlow's own; empty: found
};

// One download: the address as aria2 takes it (percent-encoded), the
// relative path to save it under and the page to name as its referer, each
// possibly empty; and the GID chosen for it before it is sent (aria2's
// `gid` option), so that one whose answer is lost can be asked after.
struct Aria2Download {
  std::string uri;
  std::string out;
  std::string referer;
  std::string gid{};
};

// A GID as aria2 makes them (16 hex digits), chosen at random; empty where
// the system gives no randomness.
std::string RandomGid();

// What a request came to, where aria2 gave no usable answer as a whole.
enum class RpcState {
  Answered,      // aria2 answered: see the version or each download's answer
  BadAddress,    // the RPC address is no http:// or https:// address
  Unreachable,   // nothing answers there
  TimedOut,      // no answer within the time
  Unauthorized,  // aria2 refused the secret
  NotAria2,      // something answered, not as aria2 does
  HttpStatus,    // something answered with an HTTP status aria2 does not give
  TooLarge,      // the answer is larger than aria2's ever are
  TlsFailed,     // https, and no secure connection could be made
  Lost,          // sent, and the connection ended without an answer: aria2 may have taken it
  Stranger,      // nothing sent: another user listens at a port Quenlow chose
  BadFolder,     // nothing sent: the folder holds a control character (a line break)
};

// aria2's words (its version, why it refused a download) as they may be
// shown and written: control characters and bytes that are no UTF-8
// escaped (\n, \x1b…), so an answer cannot forge a line or move a
// terminal's cursor.
std::string Printable(std::string_view words);
// Whether `text` is a GID as aria2 makes them: 16 hex digits.
bool IsGid(std::string_view text);

struct VersionAnswer {
  RpcState state = RpcState::Unreachable;
  std::string version;  // aria2's, when answered (printable)
  long status = 0;      // the HTTP status, where one came
};

struct DownloadAnswer {
  std::string gid;    // aria2's name for the download, when queued
  std::string error;  // aria2's own words, when refused (printable)
  bool queued() const { return !gid.empty(); }
};

// What aria2 says of one download it took.
struct DownloadStatus {
  enum class State {
    Waiting,   // queued, not started
    Active,    // downloading
    Paused,
    Complete,  // on disk
    Error,     // stopped by a failure: `error` says why
    Removed,   // taken off aria2's list
    Unknown,   // aria2 knows no download of this GID (restarted without its session)
  };
  State state = State::Unknown;
  std::uint64_t total = 0;  // bytes; 0 while aria2 does not know the size
  std::uint64_t done = 0;   // bytes downloaded
  std::uint64_t speed = 0;  // bytes a second
  std::string error;        // aria2's reason, for Error (printable)
  std::string path;         // the first file's path, where asked and aria2 knows it (printable)
  std::string dir;          // the folder it is saved under, with the path (printable)
  unsigned errorCode = 0;   // aria2's code for the reason (its exit statuses' numbers; 0: none given)
  std::string followedBy{};  // done, and led to this download (a metalink's, a torrent's file): its GID

  bool operator==(const DownloadStatus&) const = default;
  // Nothing more happens to it unless the user acts.
  bool finished() const {
    return state == State::Complete || state == State::Error || state == State::Removed || state == State::Unknown;
  }
};

struct StatusAnswer {
  RpcState state = RpcState::Unreachable;
  std::vector<DownloadStatus> each;  // one for each GID asked, in order, when answered
  long status = 0;                   // the HTTP status, where one came
};

struct SendAnswer {
  RpcState state = RpcState::Unreachable;
  std::vector<DownloadAnswer> each;  // one for each download, in order, when answered
  long status = 0;                   // the HTTP status, where one came
};

class Aria2Client {
 public:
  // `post` sends a request; by default over HTTP with RpcTimeout.
  explicit Aria2Client(Aria2Settings settings, HttpPost post = HttpPoster(RpcTimeout));

  VersionAnswer Test() const;
  // Sends `downloads` in batches of `batch`, each batch one request. A batch
  // that gets no answer ends the sending: its state is the answer's, and
  // `each` holds the answers of the batches before it.
  SendAnswer Send(const std::vector<Aria2Download>& downloads, std::size_t batch = RpcBatch) const;
  // The state of each download of `gids`, in one request (aria2.tellStatus,
  // asking only the keys shown); with `files`, the first file's path too.
  // (Requests of 500 at most, as aria2 takes them.) From an aria2 on this
  // computer, "complete" with a path where no regular file is, is a failure.
  StatusAnswer Status(const std::vector<std::string>& gids, bool files = false) const;
  // One look at what is followed, as every front end follows it: the state
  // of each, and the files only of those that are done (a file's entry is
  // most of what aria2 says of a download).
  StatusAnswer Follow(const std::vector<std::string>& gids) const;
  // A call of `method` that takes only the secret (aria2.saveSession,
  // aria2.shutdown): Answered where aria2 said OK.
  RpcState Call(const char* method) const;
  // How many downloads aria2 has under way or waiting, anyone's
  // (aria2.getGlobalStat); nothing where it gave no answer.
  std::optional<std::uint64_t> UnderWay() const;
  // A call of `method` (aria2.pause, aria2.unpause) on each download of
  // `gids` (a row's, or all), in one request.
  RpcState Call(const char* method, const std::vector<std::string>& gids) const;

  const Aria2Settings& settings() const { return settings_; }

  // The request bodies, as sent (for tests).
  std::string VersionRequest() const;
  std::string AddRequest(const Aria2Download* first, std::size_t count) const;
  std::string StatusRequest(const std::vector<std::string>& gids, bool files) const;
  // A system.multicall of `method` on each GID, with `more` after it.
  std::string EachRequest(const char* method, const std::vector<std::string>& gids, std::string_view more) const;

 private:
  Aria2Settings settings_;
  HttpPost post_;
};

// What a state other than Answered says to people: with the RPC address
// (never the user name and password it may hold) and the HTTP status where
// they tell what happened.
messages::Text Trouble(RpcState state, const std::string& rpc, long status = 0);
// Whether the trouble is that no aria2 runs there, so that the command that
// starts one is worth showing.
bool SuggestStart(RpcState state);
// `rpc` without the user name and password it may hold.
std::string WithoutCredentials(std::string_view rpc);
// What is said of a connection that answered.
messages::Text Connected(const std::string& version);
// What is said of one download's answer.
messages::Text Outcome(const DownloadAnswer& answer);
// The command that starts aria2 for Quenlow, as the README gives it.
const char* StartCommand();

}  // namespace quenlow::downloader
