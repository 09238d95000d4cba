// The HTTP request on libcurl, loaded when the first request is made: linked,
// it and the libraries it brings (TLS, HTTP/2, LDAP, Kerberos…) would be
// loaded at every start of quenlow-cli, five times its start-up for a
// conversion that never sends.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdio>
#include <type_traits>

#include "downloader/http.h"
#include "links/safe_names.h"

namespace quenlow::downloader {
namespace {

struct Received {
  std::string& body;
  bool tooLarge = false;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* to) {
  auto& received = *static_cast<Received*>(to);
  const std::size_t n = size * count;
  if (received.body.size() + n > LongestAnswer) {
    received.tooLarge = true;
    return 0;  // curl stops with a write error
  }
  received.body.append(data, n);
  return n;
}

bool IsTlsFailure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED: return true;
    default: return false;
  }
}

// libcurl's functions that are called, from the library loaded at run time.
struct Curl {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// The library, initialised once; null when it cannot be loaded.
const Curl* Library() {
  static const Curl* const loaded = []() -> const Curl* {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Curl curl;
    const auto take = [&](auto& to, const char* name) {
      to = reinterpret_cast<std::remove_reference_t<decltype(to)>>(dlsym(library, name));
      return to != nullptr;
    };
    if (!take(curl.global_init, "curl_global_init") || !take(curl.easy_init, "curl_easy_init") ||
        !take(curl.easy_setopt, "curl_easy_setopt") || !take(curl.easy_perform, "curl_easy_perform") ||
        !take(curl.easy_getinfo, "curl_easy_getinfo") || !take(curl.easy_cleanup, "curl_easy_cleanup") ||
        !take(curl.slist_append, "curl_slist_append") || !take(curl.slist_free_all, "curl_slist_free_all") ||
        curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      return nullptr;
    }
    return &curl;
  }();
  return loaded;
}

}  // namespace

HttpAnswer PostJson(const std::string& url, const std::string& body, std::chrono::milliseconds timeout) {
  HttpAnswer answer;
  if (!links::IsWebAddress(url)) {
    answer.outcome = HttpAnswer::Outcome::BadAddress;
    return answer;
  }
  const Curl* library = Library();
  if (library == nullptr) {
    std::fputs("quenlow: libcurl (libcurl.so.4) cannot be loaded: nothing is sent\n", stderr);
    return answer;
  }
  const Curl& lib = *library;
  CURL* curl = lib.easy_init();
  if (curl == nullptr) return answer;
  curl_slist* headers = lib.slist_append(nullptr, "Content-Type: application/json");
  lib.easy_setopt(curl, CURLOPT_URL, url.c_str());
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(curl, CURLOPT_PROXY, "");
  lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  lib.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  lib.easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  Received received{answer.body};
  // An answer that says it is larger than any of aria2's is not read at all.
  lib.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(LongestAnswer));
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  // The whole request, however slowly the other side trickles its answer.
  const CURLcode code = lib.easy_perform(curl);
  switch (code) {
    case CURLE_OK:
      answer.outcome = HttpAnswer::Outcome::Answered;
      lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
      break;
    case CURLE_OPERATION_TIMEDOUT: answer.outcome = HttpAnswer::Outcome::TimedOut; break;
    // Connected, and the connection gone before a whole answer: the other
    // side may have taken the request.
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: answer.outcome = HttpAnswer::Outcome::Lost; break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: answer.outcome = HttpAnswer::Outcome::BadAddress; break;
    case CURLE_FILESIZE_EXCEEDED: answer.outcome = HttpAnswer::Outcome::TooLarge; break;
    default:
      answer.outcome = received.tooLarge    ? HttpAnswer::Outcome::TooLarge
                       : IsTlsFailure(code) ? HttpAnswer::Outcome::TlsFailed
                                            : HttpAnswer::Outcome::Unreachable;
      break;
  }
  if (answer.outcome != HttpAnswer::Outcome::Answered) answer.body.clear();
  lib.slist_free_all(headers);
  lib.easy_cleanup(curl);
  return answer;
}

}  // namespace quenlow::downloader
