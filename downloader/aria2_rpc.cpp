#include "downloader/aria2_rpc.h"

#include <nlohmann/json.hpp>

namespace quenlow::downloader {
namespace {

using nlohmann::json;

// Text from the user or a page, which may not be UTF-8, written into JSON
// without throwing: what is no UTF-8 is replaced.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

json Token(const Aria2Settings& settings) {
  json params = json::array();
  if (!settings.secret.empty()) params.push_back("token:" + settings.secret);
  return params;
}

// The parsed answer, or why there is none; Answered only for a JSON-RPC 2.0
// object.
RpcState Parse(const HttpAnswer& http, json& answer) {
  switch (http.outcome) {
    case HttpAnswer::Outcome::BadAddress: return RpcState::BadAddress;
    case HttpAnswer::Outcome::Unreachable: return RpcState::Unreachable;
    case HttpAnswer::Outcome::TimedOut: return RpcState::TimedOut;
    case HttpAnswer::Outcome::Answered: break;
  }
  answer = json::parse(http.body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object() || answer.value("jsonrpc", json()) != "2.0") {
    return RpcState::NotAria2;
  }
  return RpcState::Answered;
}

bool Unauthorized(const json& error) {
  return error.is_object() && error.value("message", json()) == "Unauthorized";
}

std::string GidOf(const json& one) {
  return one.is_array() && !one.empty() && one[0].is_string() ? one[0].get_ref<const std::string&>() : std::string();
}

// aria2's words for a call that failed.
std::string ErrorOf(const json& one) {
  if (!one.is_object()) return "?";
  const auto message = one.find("message");
  return message != one.end() && message->is_string() ? message->get_ref<const std::string&>() : std::string("?");
}

}  // namespace

Aria2Client::Aria2Client(Aria2Settings settings, HttpPost post)
    : settings_(std::move(settings)), post_(std::move(post)) {}

std::string Aria2Client::VersionRequest() const {
  return Dump({{"jsonrpc", "2.0"}, {"id", "quenlow"}, {"method", "aria2.getVersion"}, {"params", Token(settings_)}});
}

std::string Aria2Client::AddRequest(const Aria2Download* first, std::size_t count) const {
  json calls = json::array();
  for (std::size_t i = 0; i < count; ++i) {
    const Aria2Download& download = first[i];
    json options = json::object();
    if (!settings_.dir.empty()) options["dir"] = settings_.dir;
    if (!download.out.empty()) options["out"] = download.out;
    if (!download.referer.empty()) options["referer"] = download.referer;
    json params = Token(settings_);
    params.push_back(json::array({download.uri}));
    params.push_back(std::move(options));
    calls.push_back({{"methodName", "aria2.addUri"}, {"params", std::move(params)}});
  }
  return Dump({{"jsonrpc", "2.0"},
               {"id", "quenlow"},
               {"method", "system.multicall"},
               {"params", json::array({std::move(calls)})}});
}

VersionAnswer Aria2Client::Test() const {
  VersionAnswer result;
  json answer;
  if ((result.state = Parse(post_(settings_.rpc, VersionRequest()), answer)) != RpcState::Answered) return result;
  if (Unauthorized(answer.value("error", json()))) {
    result.state = RpcState::Unauthorized;
    return result;
  }
  const json reply = answer.value("result", json());
  if (!reply.is_object() || !reply.value("version", json()).is_string()) {
    result.state = RpcState::NotAria2;
    return result;
  }
  result.version = reply["version"].get<std::string>();
  return result;
}

SendAnswer Aria2Client::Send(const std::vector<Aria2Download>& downloads, std::size_t batch) const {
  SendAnswer result;
  result.state = RpcState::Answered;
  for (std::size_t from = 0; from < downloads.size(); from += batch) {
    const std::size_t count = std::min(batch, downloads.size() - from);
    json answer;
    if ((result.state = Parse(post_(settings_.rpc, AddRequest(downloads.data() + from, count)), answer)) !=
        RpcState::Answered) {
      return result;
    }
    const json error = answer.value("error", json());
    if (!error.is_null()) {
      result.state = Unauthorized(error) ? RpcState::Unauthorized : RpcState::NotAria2;
      return result;
    }
    const json each = answer.value("result", json());
    if (!each.is_array() || each.size() != count) {
      result.state = RpcState::NotAria2;
      return result;
    }
    bool allUnauthorized = true;
    const std::size_t first = result.each.size();
    for (const json& one : each) {
      // aria2 wraps each call's result in an array; a failed call is its
      // error object.
      DownloadAnswer download{GidOf(one), {}};
      if (download.gid.empty()) download.error = ErrorOf(one);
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

messages::Text Trouble(RpcState state, const std::string& rpc) {
  using messages::Text;
  switch (state) {
    case RpcState::Answered: return {};
    case RpcState::BadAddress: return Text::Fixed(N_("The RPC address must be an http:// or https:// address."));
    case RpcState::Unreachable:
      return Text::Format(N_("Not reachable: nothing answers at %s. Is aria2 running, with --enable-rpc?"),
                          {Text::Verbatim(rpc)});
    case RpcState::TimedOut:
      return Text::Format(N_("No answer: %s did not answer within 5 seconds."), {Text::Verbatim(rpc)});
    case RpcState::Unauthorized: return Text::Fixed(N_("Wrong secret: aria2 refused the secret token."));
    case RpcState::NotAria2: return Text::Fixed(N_("What answers at this address is not aria2."));
  }
  return {};
}

messages::Text Connected(const std::string& version) {
  return messages::Text::Format(N_("Connected: aria2 %s"), {messages::Text::Verbatim(version)});
}

messages::Text Outcome(const DownloadAnswer& answer) {
  using messages::Text;
  if (answer.queued()) return Text::Format(N_("queued by aria2 (%s)"), {Text::Verbatim(answer.gid)});
  return Text::Format(N_("aria2 refused it: %s"), {Text::Verbatim(answer.error)});
}

const char* StartCommand() {
  return "aria2c --enable-rpc --rpc-listen-port=6800 --rpc-secret=\"$(openssl rand -hex 16)\" "
         "--dir=\"$HOME/Downloads\"";
}

}  // namespace quenlow::downloader
