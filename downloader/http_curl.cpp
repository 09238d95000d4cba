// The HTTP request on libcurl.
#include <curl/curl.h>

#include <mutex>

#include "downloader/http.h"

namespace quenlow::downloader {
namespace {

// Answers larger than this are no aria2's: the rest is not read.
constexpr std::size_t kLongestAnswer = std::size_t{64} << 20;

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* to) {
  auto& body = *static_cast<std::string*>(to);
  const std::size_t n = size * count;
  if (body.size() + n > kLongestAnswer) return 0;  // curl stops with a write error
  body.append(data, n);
  return n;
}

bool IsHttpAddress(const std::string& url) {
  const auto starts = [&](const char* prefix) {
    const std::string_view p(prefix);
    if (url.size() < p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if ((url[i] | 0x20) != p[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

}  // namespace

HttpAnswer PostJson(const std::string& url, const std::string& body, std::chrono::milliseconds timeout) {
  HttpAnswer answer;
  if (!IsHttpAddress(url)) {
    answer.outcome = HttpAnswer::Outcome::BadAddress;
    return answer;
  }
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return answer;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  const CURLcode code = curl_easy_perform(curl);
  switch (code) {
    case CURLE_OK:
      answer.outcome = HttpAnswer::Outcome::Answered;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
      break;
    case CURLE_OPERATION_TIMEDOUT: answer.outcome = HttpAnswer::Outcome::TimedOut; break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: answer.outcome = HttpAnswer::Outcome::BadAddress; break;
    default: answer.outcome = HttpAnswer::Outcome::Unreachable; break;
  }
  if (answer.outcome != HttpAnswer::Outcome::Answered) answer.body.clear();
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

HttpPost HttpPoster(std::chrono::milliseconds timeout) {
  return [timeout](const std::string& url, const std::string& body) { return PostJson(url, body, timeout); };
}

}  // namespace quenlow::downloader
