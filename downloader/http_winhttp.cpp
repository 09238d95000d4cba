// The HTTP request on WinHTTP, Windows' own HTTP library.
#include <windows.h>
#include <winhttp.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "downloader/http.h"
#include "conversion/utf16_win.h"

namespace quenlow::downloader {
namespace {

using charset::Narrow;
using charset::Widen;

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;


// WinHTTP's timeouts bound each step (a connect, one receive), not the
// request: before each step they are set to what is left of the whole, and
// the answer's body is read only while time is left.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds timeout) : end_(GetTickCount64() + timeout.count()) {}
  bool passed() const { return GetTickCount64() >= end_; }
  // Passed, or so nearly that a step given what was left has timed out
  // (the tick count moves in steps of 16 ms or so).
  bool spent() const { return GetTickCount64() + 100 >= end_; }
  // What is left, at least 1 ms (0 would mean no limit to WinHTTP).
  int left() const {
    const ULONGLONG now = GetTickCount64();
    return now >= end_ ? 1 : static_cast<int>(end_ - now);
  }
  void Bound(HINTERNET handle) const {
    const int ms = left();
    WinHttpSetTimeouts(handle, ms, ms, ms, ms);
    DWORD response = static_cast<DWORD>(ms);
    WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response, sizeof(response));
  }

 private:
  ULONGLONG end_;
};

HttpAnswer::Outcome FailureOf(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT: return HttpAnswer::Outcome::TimedOut;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED: return HttpAnswer::Outcome::TlsFailed;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL: return HttpAnswer::Outcome::BadAddress;
    default: return HttpAnswer::Outcome::Unreachable;
  }
}

// A step cut short by the time left is the request's time running out,
// whatever error the step reports (Wine's is no timeout's).
HttpAnswer::Outcome Failure(DWORD error, const Deadline& deadline) {
  const HttpAnswer::Outcome outcome = FailureOf(error);
  return outcome != HttpAnswer::Outcome::TlsFailed && deadline.spent() ? HttpAnswer::Outcome::TimedOut : outcome;
}

}  // namespace

HttpAnswer PostJson(const std::string& url, const std::string& body, std::chrono::milliseconds timeout) {
  HttpAnswer answer;
  const Deadline deadline(timeout);
  const std::wstring wide = Widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
    answer.outcome = HttpAnswer::Outcome::BadAddress;
    return answer;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  // No proxy: what goes to aria2 holds its secret.
  const Handle session(WinHttpOpen(L"Quenlow", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return answer;
  deadline.Bound(session.get());
  const Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) {
    answer.outcome = Failure(GetLastError(), deadline);
    return answer;
  }
  const Handle request(WinHttpOpenRequest(connection.get(), L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    answer.outcome = Failure(GetLastError(), deadline);
    return answer;
  }
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));
  DWORD noCookies = WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof(noCookies));
  static const wchar_t kHeaders[] = L"Content-Type: application/json\r\n";
  deadline.Bound(request.get());
  if (!WinHttpSendRequest(request.get(), kHeaders, static_cast<DWORD>(-1), const_cast<char*>(body.data()),
                          static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0)) {
    answer.outcome = Failure(GetLastError(), deadline);
    return answer;
  }
  deadline.Bound(request.get());
  if (!WinHttpReceiveResponse(request.get(), nullptr)) {
    // Sent, and the connection gone before an answer: the other side may
    // have taken the request.
    answer.outcome = Failure(GetLastError(), deadline);
    if (answer.outcome == HttpAnswer::Outcome::Unreachable) answer.outcome = HttpAnswer::Outcome::Lost;
    return answer;
  }
  DWORD status = 0, size = sizeof(status);
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &status, &size, WINHTTP_NO_HEADER_INDEX);
  answer.status = static_cast<long>(status);
  // An answer that says it is larger than any of aria2's is not read at all.
  wchar_t length[32] = L"";
  DWORD lengthSize = sizeof(length);
  if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length,
                          &lengthSize, WINHTTP_NO_HEADER_INDEX) &&
      _wcstoui64(length, nullptr, 10) > LongestAnswer) {
    answer.outcome = HttpAnswer::Outcome::TooLarge;
    return answer;
  }
  char chunk[16 * 1024];
  for (;;) {
    // A server that sends a byte a second gets no longer than the whole.
    if (deadline.passed()) {
      answer.outcome = HttpAnswer::Outcome::TimedOut;
      answer.body.clear();
      return answer;
    }
    deadline.Bound(request.get());
    // Only what has come is read: a read of a whole chunk would wait for
    // the chunk to fill, however long the other side takes.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.get(), &available)) {
      answer.outcome = Failure(GetLastError(), deadline);
      answer.body.clear();
      return answer;
    }
    DWORD read = 0;
    if (available > 0 &&
        !WinHttpReadData(request.get(), chunk, available < sizeof(chunk) ? available : sizeof(chunk), &read)) {
      answer.outcome = Failure(GetLastError(), deadline);
      answer.body.clear();
      return answer;
    }
    if (read == 0) break;
    if (answer.body.size() + read > LongestAnswer) {
      answer.outcome = HttpAnswer::Outcome::TooLarge;
      answer.body.clear();
      return answer;
    }
    answer.body.append(chunk, read);
  }
  answer.outcome = HttpAnswer::Outcome::Answered;
  return answer;
}

}  // namespace quenlow::downloader
