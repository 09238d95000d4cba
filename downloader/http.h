// One HTTP POST of a JSON body, over the platform's kept HTTP library
// (libcurl on Linux, WinHTTP on Windows): all that aria2's RPC needs.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace quenlow::downloader {

struct HttpAnswer {
  enum class Outcome {
    Answered,     // an HTTP answer came: `status` and `body`
    BadAddress,   // not an http:// or https:// address
    Unreachable,  // no connection (nothing listens, no such host, TLS failed)
    TimedOut,     // connected or not, no whole answer within the time given
  };
  Outcome outcome = Outcome::Unreachable;
  long status = 0;
  std::string body;
};

// What sends a request: the real one below, or a test's stand-in.
using HttpPost = std::function<HttpAnswer(const std::string& url, const std::string& body)>;

// POSTs `body` as application/json to `url`, waiting at most `timeout` in
// all. No proxy is used (what goes to aria2 holds its secret, and aria2 runs
// on this computer or one the user names), no redirect is followed, no
// cookie is kept.
HttpAnswer PostJson(const std::string& url, const std::string& body, std::chrono::milliseconds timeout);

// PostJson bound to `timeout`.
HttpPost HttpPoster(std::chrono::milliseconds timeout);

}  // namespace quenlow::downloader
