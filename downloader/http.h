// One HTTP POST of a JSON body, over the platform's kept HTTP library
// (libcurl on Linux, WinHTTP on Windows): all that aria2's RPC needs.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace quenlow::downloader {

// Answers larger than this are no aria2's: the rest is not read.
inline constexpr std::size_t LongestAnswer = std::size_t{64} << 20;

struct HttpAnswer {
  enum class Outcome {
    Answered,     // an HTTP answer came: `status` and `body`
    BadAddress,   // not an http:// or https:// address
    Unreachable,  // no connection (nothing listens, no such host)
    Lost,         // connected, and the connection ended with no answer (reset, closed)
    TimedOut,     // connected or not, no whole answer within the time given
    TooLarge,     // an answer longer than LongestAnswer
    TlsFailed,    // https: no secure connection (a certificate not accepted…)
    Stranger,     // not sent: another user's program listens at that port
  };
  Outcome outcome = Outcome::Unreachable;
  long status = 0;
  std::string body;
};

// What sends a request: the real one below, or a test's stand-in.
using HttpPost = std::function<HttpAnswer(const std::string& url, const std::string& body)>;

// POSTs `body` as application/json to `url`, waiting at most `timeout` in
// all, however slowly the other side answers. No proxy is used (what goes
// to aria2 holds its secret, and aria2 runs on this computer or one the
// user names), no redirect is followed, no cookie is kept.
HttpAnswer PostJson(const std::string& url, const std::string& body, std::chrono::milliseconds timeout);

// PostJson bound to `timeout`.
inline HttpPost HttpPoster(std::chrono::milliseconds timeout) {
  return [timeout](const std::string& url, const std::string& body) { return PostJson(url, body, timeout); };
}

}  // namespace quenlow::downloader
