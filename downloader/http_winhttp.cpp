// The HTTP request on WinHTTP, Windows' own HTTP library.
#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <string>

#include "downloader/http.h"
#include "downloader/utf16_win.h"

namespace quenlow::downloader {
namespace {

constexpr std::size_t kLongestAnswer = std::size_t{64} << 20;

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;


HttpAnswer::Outcome Failure(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT: return HttpAnswer::Outcome::TimedOut;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL: return HttpAnswer::Outcome::BadAddress;
    default: return HttpAnswer::Outcome::Unreachable;
  }
}

}  // namespace

HttpAnswer PostJson(const std::string& url, const std::string& body, std::chrono::milliseconds timeout) {
  HttpAnswer answer;
  const std::wstring wide = Wide(url);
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
  const int ms = static_cast<int>(timeout.count());
  WinHttpSetTimeouts(session.get(), ms, ms, ms, ms);
  const Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) {
    answer.outcome = Failure(GetLastError());
    return answer;
  }
  const Handle request(WinHttpOpenRequest(connection.get(), L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    answer.outcome = Failure(GetLastError());
    return answer;
  }
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));
  DWORD noCookies = WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof(noCookies));
  static const wchar_t kHeaders[] = L"Content-Type: application/json\r\n";
  if (!WinHttpSendRequest(request.get(), kHeaders, static_cast<DWORD>(-1), const_cast<char*>(body.data()),
                          static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    answer.outcome = Failure(GetLastError());
    return answer;
  }
  DWORD status = 0, size = sizeof(status);
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &status, &size, WINHTTP_NO_HEADER_INDEX);
  answer.status = static_cast<long>(status);
  char chunk[16 * 1024];
  for (;;) {
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), chunk, sizeof(chunk), &read)) {
      answer.outcome = Failure(GetLastError());
      answer.body.clear();
      return answer;
    }
    if (read == 0) break;
    if (answer.body.size() + read > kLongestAnswer) break;
    answer.body.append(chunk, read);
  }
  answer.outcome = HttpAnswer::Outcome::Answered;
  return answer;
}

HttpPost HttpPoster(std::chrono::milliseconds timeout) {
  return [timeout](const std::string& url, const std::string& body) { return PostJson(url, body, timeout); };
}

}  // namespace quenlow::downloader
