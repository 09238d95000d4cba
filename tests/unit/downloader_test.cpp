// aria2's RPC client against answers as aria2 gives them and as other
// servers do, over a fake transport and over real HTTP to a local server;
// its settings file; and the hand-over window's rows against quenlow-cli.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "cli/io.h"
#include "downloader/aria2_rpc.h"
#include "downloader/desktop_query.h"
#include "downloader/own_aria2.h"
#include "downloader/handed_links.h"
#include "downloader/json_text.h"
#include "downloader/progress.h"
#include "downloader/remembered.h"
#include "downloader/settings.h"
#include "handover/row_texts.h"
#include "tests/unit/base64_encode.h"

namespace quenlow::downloader {
namespace {

using nlohmann::json;

HttpAnswer Ok(std::string body) { return {HttpAnswer::Outcome::Answered, 200, std::move(body)}; }

// A transport that answers every request with `answer` and keeps the bodies.
struct Fake {
  HttpAnswer answer;
  std::vector<std::string> bodies;
  HttpPost post() {
    return [this](const std::string&, const std::string& body) {
      bodies.push_back(body);
      return answer;
    };
  }
};

TEST(Aria2Rpc, OutcomesOfATest) {
  struct Case {
    const char* what;
    HttpAnswer answer;
    RpcState state;
    std::string version;
  } cases[] = {
      {"aria2", Ok(R"({"id":"quenlow","jsonrpc":"2.0","result":{"enabledFeatures":[],"version":"1.36.0"}})"),
       RpcState::Answered, "1.36.0"},
      {"wrong secret", Ok(R"({"id":"quenlow","jsonrpc":"2.0","error":{"code":1,"message":"Unauthorized"}})"),
       RpcState::Unauthorized, ""},
      {"not JSON", Ok("<html>It works!</html>"), RpcState::NotAria2, ""},
      {"JSON, not JSON-RPC", Ok(R"({"version":"1.36.0"})"), RpcState::NotAria2, ""},
      {"JSON-RPC, not aria2", Ok(R"({"jsonrpc":"2.0","id":"quenlow","result":42})"), RpcState::NotAria2, ""},
      {"another error", Ok(R"({"jsonrpc":"2.0","id":"q","error":{"code":-32601,"message":"Method not found"}})"),
       RpcState::NotAria2, ""},
      {"closed port", {HttpAnswer::Outcome::Unreachable, 0, ""}, RpcState::Unreachable, ""},
      {"timeout", {HttpAnswer::Outcome::TimedOut, 0, ""}, RpcState::TimedOut, ""},
      {"bad address", {HttpAnswer::Outcome::BadAddress, 0, ""}, RpcState::BadAddress, ""},
  };
  for (const Case& c : cases) {
    Fake fake{c.answer, {}};
    const VersionAnswer answer = Aria2Client({DefaultRpc, "s3cret", ""}, fake.post()).Test();
    EXPECT_EQ(answer.state, c.state) << c.what;
    EXPECT_EQ(answer.version, c.version) << c.what;
    ASSERT_EQ(fake.bodies.size(), 1u);
    EXPECT_EQ(json::parse(fake.bodies[0])["params"], json::array({"token:s3cret"})) << c.what;
  }
}

TEST(Aria2Rpc, OutcomesOfASend) {
  const std::vector<Aria2Download> two = {{"http://a.example/1", "", ""}, {"http://a.example/2", "", ""}};
  struct Case {
    const char* what;
    std::string body;
    RpcState state;
    std::vector<std::string> each;  // gid, or "!" and aria2's words
  } cases[] = {
      {"both queued", R"({"jsonrpc":"2.0","id":"q","result":[["2089b05ecca3d829"],["d2703803b52216d1"]]})",
       RpcState::Answered, {"2089b05ecca3d829", "d2703803b52216d1"}},
      {"one refused",
       R"({"jsonrpc":"2.0","id":"q","result":[["2089b05ecca3d829"],{"code":1,"message":"No URI to download."}]})",
       RpcState::Answered, {"2089b05ecca3d829", "!No URI to download."}},
      {"wrong secret, each call", R"({"jsonrpc":"2.0","id":"q","result":[{"code":1,"message":"Unauthorized"},
          {"code":1,"message":"Unauthorized"}]})", RpcState::Unauthorized, {}},
      {"wrong secret, the call", R"({"jsonrpc":"2.0","id":"q","error":{"code":1,"message":"Unauthorized"}})",
       RpcState::Unauthorized, {}},
      {"an answer short of one", R"({"jsonrpc":"2.0","id":"q","result":[["2089b05ecca3d829"]]})",
       RpcState::NotAria2, {}},
      {"not JSON", "Bad Request", RpcState::NotAria2, {}},
      // A GID is written to terminals and files: only aria2's 16 hex digits.
      {"forged GIDs", R"({"jsonrpc":"2.0","id":"q","result":[["1\nqueued\tx"],["\u001b[2J0000000000000"]]})",
       RpcState::Answered, {"!not a GID: 1\\nqueued\\tx", "!not a GID: \\x1b[2J0000000000000"}},
  };
  for (const Case& c : cases) {
    Fake fake{Ok(c.body), {}};
    const SendAnswer answer = Aria2Client({}, fake.post()).Send(two);
    EXPECT_EQ(answer.state, c.state) << c.what;
    std::vector<std::string> each;
    for (const DownloadAnswer& one : answer.each) each.push_back(one.queued() ? one.gid : "!" + one.error);
    EXPECT_EQ(each, c.each) << c.what;
  }
}

// A folder aria2 would write into its session as a line of its own: with a
// line break, an option of the sender's at aria2's next start. Nothing goes.
TEST(Aria2Rpc, AFolderWithALineBreakIsNotSent) {
  for (const char* dir : {"/home/u/Downloads\n on-download-complete=/tmp/x", "/d\r", "/d\x1b[2J"}) {
    Fake fake{Ok(R"({"jsonrpc":"2.0","id":"q","result":[["2089b05ecca3d829"]]})"), {}};
    const SendAnswer answer = Aria2Client({"http://h/jsonrpc", "", dir}, fake.post()).Send({{"http://a.example/1", "", ""}});
    EXPECT_EQ(answer.state, RpcState::BadFolder) << dir;
    EXPECT_TRUE(fake.bodies.empty()) << dir;
    // Nor is it kept in the settings.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("quenlow-folder-" + std::to_string(getpid())) / "aria2.json";
    Aria2Settings settings;
    settings.dir = dir;
    EXPECT_NE(SaveSettings(file.string(), settings), "") << dir;
    EXPECT_FALSE(std::filesystem::exists(file)) << dir;
  }
  EXPECT_NE(Trouble(RpcState::BadFolder, "http://h/jsonrpc", 0).english, "");
}

// What aria2 says of the downloads it took, as its answers to tellStatus
// come: each state, sizes and speed, aria2's reason for a failure, the first
// file's path (asked only with `files`), a GID it no longer knows.
TEST(Aria2Rpc, StatesOfDownloads) {
  using State = DownloadStatus::State;
  const std::string answer = R"({"jsonrpc":"2.0","id":"q","result":[)"
      R"([{"status":"waiting","totalLength":"0","completedLength":"0","downloadSpeed":"0"}],)"
      R"([{"status":"active","totalLength":"41943040","completedLength":"12582912","downloadSpeed":"1258291"}],)"
      R"([{"status":"paused","totalLength":"100","completedLength":"50","downloadSpeed":"0"}],)"
      R"([{"status":"complete","totalLength":"7","completedLength":"7","downloadSpeed":"0","dir":"/home/u/Downloads",)"
      R"("files":[{"index":"1","path":"/home/u/Downloads/第一季/第01集.mp4","length":"7",)"
      R"("uris":[{"status":"used","uri":"http://a/1"}]},{"index":"2","path":"/home/u/Downloads/第一季/b"}]}],)"
      R"([{"status":"error","totalLength":"0","completedLength":"0","downloadSpeed":"0","errorCode":"3",)"
      R"("errorMessage":"Resource not found\u001b[2J"}],)"
      R"([{"status":"removed","totalLength":"10","completedLength":"3","downloadSpeed":"0"}],)"
      R"({"code":1,"message":"GID 00000000000000ff is not found"},)"
      R"([{"status":"active","totalLength":"0","completedLength":"2048","downloadSpeed":"99999999999999999999999"}])"
      "]}";
  const std::vector<std::string> gids = {"1", "2", "3", "4", "5", "6", "ff", "8"};
  Fake fake{Ok(answer), {}};
  const StatusAnswer status = Aria2Client({"http://h/jsonrpc", "s3cret", ""}, fake.post()).Status(gids, true);
  ASSERT_EQ(status.state, RpcState::Answered);
  ASSERT_EQ(status.each.size(), gids.size());
  struct Want {
    State state;
    std::uint64_t total, done, speed;
    std::string error, path;
  };
  const std::vector<Want> wanted = {
      {State::Waiting, 0, 0, 0, "", ""},
      {State::Active, 41943040, 12582912, 1258291, "", ""},
      {State::Paused, 100, 50, 0, "", ""},
      {State::Complete, 7, 7, 0, "", "/home/u/Downloads/第一季/第01集.mp4"},
      {State::Error, 0, 0, 0, "Resource not found\\x1b[2J", ""},
      {State::Removed, 10, 3, 0, "", ""},
      {State::Unknown, 0, 0, 0, "", ""},
      {State::Active, 0, 2048, 0, "", ""},  // a number past 64 bits is none
  };
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const DownloadStatus& got = status.each[i];
    EXPECT_EQ(got.state, wanted[i].state) << i;
    EXPECT_EQ(got.total, wanted[i].total) << i;
    EXPECT_EQ(got.done, wanted[i].done) << i;
    EXPECT_EQ(got.speed, wanted[i].speed) << i;
    EXPECT_EQ(got.error, wanted[i].error) << i;
    EXPECT_EQ(got.path, wanted[i].path) << i;
  }
  // One request for all, with the secret first in each call and only the
  // keys shown; the files only where asked.
  ASSERT_EQ(fake.bodies.size(), 1u);
  const json request = json::parse(fake.bodies[0]);
  ASSERT_EQ(request["params"][0].size(), gids.size());
  EXPECT_EQ(request["params"][0][1]["methodName"], "aria2.tellStatus");
  EXPECT_EQ(request["params"][0][1]["params"],
            json::parse(R"(["token:s3cret","2",["status","totalLength","completedLength","downloadSpeed",)"
                        R"("errorCode","errorMessage","followedBy","dir","files"]])"));
  EXPECT_EQ(status.each[3].dir, "/home/u/Downloads");
  EXPECT_EQ(status.each[4].errorCode, 3u);
  Fake plain{Ok(answer), {}};
  Aria2Client({"http://h/jsonrpc", "", ""}, plain.post()).Status({"1"}, false);
  EXPECT_EQ(json::parse(plain.bodies[0])["params"][0][0]["params"][1].size(), 7u);
  // Nothing asked, nothing sent.
  Fake none{Ok(answer), {}};
  EXPECT_EQ(Aria2Client({}, none.post()).Status({}).state, RpcState::Answered);
  EXPECT_TRUE(none.bodies.empty());
}

// Pausing and resuming one download: the GID after the secret, and aria2's
// answer naming it back.
TEST(Aria2Rpc, CallsOnDownloads) {
  Fake fake{Ok(R"({"jsonrpc":"2.0","id":"q","result":[["2089b05ecca3d829"]]})"), {}};
  const Aria2Client client({"http://h/jsonrpc", "s3cret", ""}, fake.post());
  EXPECT_EQ(client.Call("aria2.pause", std::vector<std::string>{"2089b05ecca3d829"}), RpcState::Answered);
  const json request = json::parse(fake.bodies.at(0));
  EXPECT_EQ(request["method"], "system.multicall");
  EXPECT_EQ(request["params"][0],
            json::parse(R"([{"methodName":"aria2.pause","params":["token:s3cret","2089b05ecca3d829"]}])"));
  Fake refused{Ok(R"({"jsonrpc":"2.0","id":"q","error":{"code":1,"message":"Unauthorized"}})"), {}};
  EXPECT_EQ(Aria2Client({}, refused.post()).Call("aria2.pause", std::vector<std::string>{"1"}), RpcState::Unauthorized);
  EXPECT_EQ(Aria2Client({}, refused.post()).Call("aria2.pause", std::vector<std::string>{}), RpcState::Answered);
  // On all: one multicall; one that cannot be paused (done already) is
  // aria2's to show in its state.
  Fake all{Ok(R"({"jsonrpc":"2.0","id":"q","result":[["a1"],{"code":1,"message":"GID a2 cannot be paused now"}]})"), {}};
  EXPECT_EQ(Aria2Client({"http://h/jsonrpc", "s3cret", ""}, all.post()).Call("aria2.pause", std::vector<std::string>{"a1", "a2"}),
            RpcState::Answered);
  EXPECT_EQ(json::parse(all.bodies.at(0))["params"][0],
            json::parse(R"([{"methodName":"aria2.pause","params":["token:s3cret","a1"]},)"
                        R"({"methodName":"aria2.pause","params":["token:s3cret","a2"]}])"));
  Fake refusedAll{Ok(R"({"jsonrpc":"2.0","id":"q","result":[{"code":1,"message":"Unauthorized"}]})"), {}};
  EXPECT_EQ(Aria2Client({}, refusedAll.post()).Call("aria2.unpause", std::vector<std::string>{"a1"}), RpcState::Unauthorized);
  Fake short_{Ok(R"({"jsonrpc":"2.0","id":"q","result":[["a1"]]})"), {}};
  EXPECT_EQ(Aria2Client({}, short_.post()).Call("aria2.unpause", std::vector<std::string>{"a1", "a2"}), RpcState::NotAria2);
}

TEST(Aria2Rpc, StatusAnswersThatAreNone) {
  struct Case {
    const char* what;
    HttpAnswer http;
    RpcState state;
  } cases[] = {
      {"wrong secret", Ok(R"({"jsonrpc":"2.0","id":"q","result":[{"code":1,"message":"Unauthorized"}]})"),
       RpcState::Unauthorized},
      {"short of one", Ok(R"({"jsonrpc":"2.0","id":"q","result":[]})"), RpcState::NotAria2},
      {"nothing there", {HttpAnswer::Outcome::Unreachable, 0, ""}, RpcState::Unreachable},
      {"an HTML page", {HttpAnswer::Outcome::Answered, 404, "<html>"}, RpcState::HttpStatus},
  };
  for (const Case& c : cases) {
    Fake fake{c.http, {}};
    const StatusAnswer answer = Aria2Client({}, fake.post()).Status({"1"});
    EXPECT_EQ(answer.state, c.state) << c.what;
    EXPECT_TRUE(answer.each.empty() || c.state == RpcState::Answered) << c.what;
  }
}

// Sums over a list, and what a state and its progress say.
TEST(Progress, SumsAndTexts) {
  using State = DownloadStatus::State;
  ProgressSum sum;
  for (const DownloadStatus& one : std::vector<DownloadStatus>{{State::Active, 100, 40, 10, "", "", ""},
                                                               {State::Complete, 50, 50, 0, "", "", ""},
                                                               {State::Waiting, 0, 0, 0, "", "", ""}}) {
    sum.Add(one);
  }
  EXPECT_EQ(sum.count, 3u);
  EXPECT_EQ(sum.total, 150u);
  EXPECT_EQ(sum.done, 90u);
  EXPECT_EQ(sum.speed, 10u);
  EXPECT_FALSE(sum.totalKnown);  // the waiting one's size is not known yet
  EXPECT_FALSE(sum.finished());
  EXPECT_EQ(StateText(sum).english, "downloading");
  sum.Add({State::Error, 0, 0, 0, "x", "", ""});
  EXPECT_EQ(StateText(sum).english, "1 of 4 failed");

  EXPECT_EQ(StateText(DownloadStatus{State::Error, 0, 0, 0, "Resource not found", "", ""}).english,
            "failed: Resource not found");
  struct Size {
    std::uint64_t bytes;
    const char* text;
  } sizes[] = {{0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KiB"}, {1536, "1.5 KiB"}, {12582912, "12.0 MiB"},
               {UINT64_MAX, "16.0 EiB"}};
  for (const Size& size : sizes) EXPECT_EQ(SizeText(size.bytes), size.text);
  struct Case {
    std::uint64_t done, total, speed;
    bool active;
    const char* text;
  } cases[] = {
      {12582912, 41943040, 1258291, true, "12.0 MiB of 40.0 MiB, 1.2 MiB/s, 24 s left"},
      {0, 3600ull * 1024, 1024, true, "0 B of 3.5 MiB, 1.0 KiB/s, 1 h left"},
      {0, 200ull * 1024, 1024, true, "0 B of 200.0 KiB, 1.0 KiB/s, 3 min 20 s left"},
      {2048, 0, 512, true, "2.0 KiB, 512 B/s"},  // no total: no time left
      {10, 100, 0, true, "10 B of 100 B, 0 B/s"},
      {50, 100, 0, false, "50 B of 100 B"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressText(c.done, c.total, c.speed, c.active).english, c.text);
  EXPECT_FALSE(Fraction(5, 0).has_value());
  EXPECT_DOUBLE_EQ(*Fraction(25, 100), 0.25);
  EXPECT_DOUBLE_EQ(*Fraction(200, 100), 1.0);
}

// What a reading kept, as it sits in memory: its paths, strings and nodes.
std::size_t Footprint(const JsonPaths& read) {
  std::size_t bytes = 0;
  for (const auto& [path, text] : read.strings) bytes += path.size() + text.size() + 64;
  for (const auto& [path, container] : read.containers) bytes += path.size() + 64;
  for (const std::string& path : read.others) bytes += path.size() + 64;
  return bytes;
}

// Whatever listens at the RPC address while aria2 is down may answer: each
// answer gives its state, and what is kept of it stays small however large
// or deep it is.
TEST(Aria2Rpc, HostileAnswers) {
  const std::string deep = R"({"jsonrpc":"2.0","id":"q","result":)" + std::string(200000, '[') +
                           std::string(200000, ']') + "}";
  std::string wide = R"({"jsonrpc":"2.0","id":"q","result":[0)";
  for (int i = 0; i < 2000000; ++i) wide += ",0";
  wide += "]}";
  std::string wideStrings = R"({"jsonrpc":"2.0","id":"q","noise":[)";
  for (int i = 0; i < 200000; ++i) wideStrings += (i ? ",\"" : "\"") + std::string(40, 'x') + "\"";
  wideStrings += R"(],"result":[["2089b05ecca3d829"],["d2703803b52216d1"]]})";
  const std::string queued = R"({"jsonrpc":"2.0","id":"q","result":[["2089b05ecca3d829"],["d2703803b52216d1"]]})";
  const std::string forged = R"({"jsonrpc":"2.0","id":"q","result":[["2089b05ecca3d829"],)"
                             R"({"code":1,"message":"x\nqueued\tdeadbeefdeadbeef\thttp://forged/\u001b[2J"}]})";
  const std::vector<Aria2Download> two = {{"http://a.example/1", "", ""}, {"http://a.example/2", "", ""}};
  struct Case {
    const char* what;
    HttpAnswer answer;
    RpcState state;
    std::vector<std::string> each;  // gid, or "!" and aria2's words
  } cases[] = {
      {"deep nesting", Ok(deep), RpcState::NotAria2, {}},
      {"a wide array", Ok(wide), RpcState::TooLarge, {}},
      {"a wide array beside the answer, not kept", Ok(wideStrings), RpcState::Answered,
       {"2089b05ecca3d829", "d2703803b52216d1"}},
      {"a redirect whose body is an answer", {HttpAnswer::Outcome::Answered, 302, queued}, RpcState::HttpStatus, {}},
      {"a login page", {HttpAnswer::Outcome::Answered, 401, "<html>Log in</html>"}, RpcState::HttpStatus, {}},
      {"a server error", {HttpAnswer::Outcome::Answered, 500, "Internal Server Error"}, RpcState::HttpStatus, {}},
      {"aria2's words with control characters", Ok(forged), RpcState::Answered,
       {"2089b05ecca3d829", "!x\\nqueued\\tdeadbeefdeadbeef\\thttp://forged/\\x1b[2J"}},
      {"an answer over the cap", {HttpAnswer::Outcome::TooLarge, 0, ""}, RpcState::TooLarge, {}},
      {"TLS failed", {HttpAnswer::Outcome::TlsFailed, 0, ""}, RpcState::TlsFailed, {}},
  };
  for (const Case& c : cases) {
    Fake fake{c.answer, {}};
    const SendAnswer answer = Aria2Client({}, fake.post()).Send(two);
    EXPECT_EQ(answer.state, c.state) << c.what;
    std::vector<std::string> each;
    for (const DownloadAnswer& one : answer.each) each.push_back(one.queued() ? one.gid : "!" + one.error);
    EXPECT_EQ(each, c.each) << c.what;
    // What the client keeps of the answer, read as it reads it.
    const JsonPaths read = ReadJson(c.answer.body, {{"jsonrpc", "result", "error"}, 4, std::size_t{4} << 20});
    EXPECT_LE(Footprint(read), std::size_t{5} << 20) << c.what;
  }
  // A version that would move the cursor is shown escaped.
  Fake version{Ok(R"({"jsonrpc":"2.0","id":"q","result":{"version":"1.36.0\u001b[1A\r"}})"), {}};
  EXPECT_EQ(Aria2Client({}, version.post()).Test().version, "1.36.0\\x1b[1A\\r");
}

TEST(JsonText, KeepsOnlyWhatIsAskedFor) {
  const JsonPaths read =
      ReadJson(R"({"a":{"b":{"c":{"d":"deep"}}},"skipped":{"x":"y"},"n":[1,[2,[3]]]})", {{"a", "n"}, 2, 4096});
  EXPECT_TRUE(read.valid);
  EXPECT_NE(read.Object("a/b"), nullptr);
  EXPECT_EQ(read.Object("a/b/c"), nullptr);  // deeper than asked
  EXPECT_FALSE(read.Has("skipped"));
  EXPECT_FALSE(read.Has("skipped/x"));
  ASSERT_NE(read.Array("n"), nullptr);
  EXPECT_EQ(read.Array("n")->size, 2u);
  EXPECT_TRUE(read.Has("n/0"));
  EXPECT_NE(read.Array("n/1"), nullptr);
  EXPECT_FALSE(read.Has("n/1/0"));
  // More than the bound: not valid, and said so.
  const JsonPaths large = ReadJson(R"({"a":")" + std::string(5000, 'x') + R"("})", {{}, 8, 4096});
  EXPECT_FALSE(large.valid);
  EXPECT_TRUE(large.tooLarge);
}

TEST(Aria2Rpc, AriasWordsArePrintable) {
  const struct {
    std::string words, printable;
  } cases[] = {
      {"No URI to download.", "No URI to download."},
      {"a\nqueued\tgid\thttp://x/\r", "a\\nqueued\\tgid\\thttp://x/\\r"},
      {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
      {"文件不存在 C:\\dl", "文件不存在 C:\\dl"},
      {"\xC2\x9B" "2J", "\\xc2\\x9b2J"},       // a C1 control in UTF-8
      {"\xC2\xA0ok", "\xC2\xA0ok"},            // the character after them stays
      {"\xB5\xDA", "\\xb5\\xda"},              // no UTF-8
      {"cut \xE4\xB8", "cut \\xe4\\xb8"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.words), c.printable) << c.printable;
}

TEST(Aria2Rpc, CredentialsAreNeverShown) {
  const struct {
    const char* rpc;
    const char* shown;
  } cases[] = {
      {"http://user:pass@127.0.0.1:6800/jsonrpc", "http://127.0.0.1:6800/jsonrpc"},
      {"https://a@b@host/jsonrpc", "https://host/jsonrpc"},
      {"http://127.0.0.1:6800/jsonrpc", "http://127.0.0.1:6800/jsonrpc"},
      {"http://host/path@not-a-user", "http://host/path@not-a-user"},
      {"localhost:6800", "localhost:6800"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutCredentials(c.rpc), c.shown) << c.rpc;
  for (const RpcState state : {RpcState::Unreachable, RpcState::TimedOut, RpcState::HttpStatus, RpcState::TooLarge,
                               RpcState::TlsFailed}) {
    const messages::Text said = Trouble(state, "http://user:pa55word@127.0.0.1:6800/jsonrpc", 302);
    EXPECT_EQ(said.english.find("pa55word"), std::string::npos) << said.english;
    EXPECT_EQ(said.localized.find("pa55word"), std::string::npos) << said.localized;
    EXPECT_NE(said.english.find("127.0.0.1:6800"), std::string::npos) << said.english;
  }
  EXPECT_EQ(Trouble(RpcState::HttpStatus, "http://h/jsonrpc", 302).english,
            "What answers at http://h/jsonrpc is not aria2: it answered with HTTP status 302.");
  EXPECT_EQ(Trouble(RpcState::TimedOut, "http://h/jsonrpc").english,
            "No answer: http://h/jsonrpc did not answer within 5 seconds.");
  // Only where nothing answers is starting aria2 the remedy.
  EXPECT_TRUE(SuggestStart(RpcState::Unreachable));
  for (const RpcState state : {RpcState::TimedOut, RpcState::TooLarge, RpcState::TlsFailed, RpcState::HttpStatus,
                               RpcState::NotAria2, RpcState::Unauthorized}) {
    EXPECT_FALSE(SuggestStart(state));
  }
}

TEST(Aria2Rpc, RequestsCarryOnlyWhatIsGiven) {
  Fake fake{Ok(R"({"jsonrpc":"2.0","id":"q","result":[["1"],["2"],["3"]]})"), {}};
  // A folder that is not UTF-8 (typed in another code page) must not throw.
  Aria2Client({DefaultRpc, "", "/dl/\xB5\xDA"}, fake.post())
      .Send({{"http://a.example/1", "剧集/第01集.mp4", "https://site.example/"},
             {"magnet:?xt=urn:btih:0123", "", ""},
             {"ftp://b.example/b", "", ""}});
  ASSERT_EQ(fake.bodies.size(), 1u);
  const json request = json::parse(fake.bodies[0]);
  EXPECT_EQ(request["method"], "system.multicall");
  const json calls = request["params"][0];
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0]["methodName"], "aria2.addUri");
  // No secret: no token before the addresses.
  EXPECT_EQ(calls[0]["params"][0], json::array({"http://a.example/1"}));
  EXPECT_EQ(calls[0]["params"][1]["out"], "剧集/第01集.mp4");
  EXPECT_EQ(calls[0]["params"][1]["referer"], "https://site.example/");
  EXPECT_EQ(calls[1]["params"][1].size(), 1u);  // the folder alone
  EXPECT_FALSE(calls[1]["params"][1].contains("referer"));
}

TEST(JsonText, StringsAreJsonWhateverTheirBytes) {
  const struct {
    std::string text, json;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\tline\n\x01", R"("tab\u0009line\u000a\u0001")"},
      {"第一季", "\"第一季\""},
      {"\xB5\xDA", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},            // GBK: no UTF-8
      {"a\xE7\xAC", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},          // cut short
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},            // overlong '/'
  };
  for (const auto& c : cases) {
    std::string json;
    links::AppendJsonString(json, c.text);
    EXPECT_EQ(json, c.json) << c.text;
    const JsonPaths read = ReadJson("[" + json + "]");
    EXPECT_TRUE(read.valid) << c.text;  // what is written is read back
  }
}

TEST(Aria2Rpc, BatchesStopAtTheFirstThatGetsNoAnswer) {
  int calls = 0;
  const HttpPost post = [&](const std::string&, const std::string& body) {
    ++calls;
    if (calls == 2) return HttpAnswer{HttpAnswer::Outcome::TimedOut, 0, ""};
    const std::size_t n = json::parse(body)["params"][0].size();
    json result = json::array();
    for (std::size_t i = 0; i < n; ++i) result.push_back(json::array({std::to_string(i)}));
    return Ok(json({{"jsonrpc", "2.0"}, {"id", "q"}, {"result", result}}).dump());
  };
  const SendAnswer answer = Aria2Client({}, post).Send(std::vector<Aria2Download>(5, {"http://a/x", "", ""}), 2);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(answer.state, RpcState::TimedOut);
  EXPECT_EQ(answer.each.size(), 2u);
}

// What is under way in an aria2, anyone's: closing asks before stopping an
// aria2 that still downloads for quenlow-cli --wait, not only the window's.
TEST(Aria2Rpc, WhatIsUnderWay) {
  const struct {
    HttpAnswer answer;
    std::optional<std::uint64_t> underWay;
  } cases[] = {
      {Ok(R"({"jsonrpc":"2.0","id":"q","result":{"numActive":"1","numWaiting":"2","numStopped":"7"}})"), 3},
      {Ok(R"({"jsonrpc":"2.0","id":"q","result":{"numActive":"0","numWaiting":"0","numStopped":"9"}})"), 0},
      {Ok(R"({"jsonrpc":"2.0","id":"q","error":{"code":1,"message":"Unauthorized"}})"), std::nullopt},
      {HttpAnswer{HttpAnswer::Outcome::Unreachable, 0, ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    Fake fake{c.answer, {}};
    EXPECT_EQ(Aria2Client({"http://h/jsonrpc", "s", ""}, fake.post()).UnderWay(), c.underWay) << c.answer.body;
    ASSERT_EQ(fake.bodies.size(), 1u);
    EXPECT_EQ(json::parse(fake.bodies[0])["method"], "aria2.getGlobalStat");
  }
}

// Thousands of downloads are asked of in requests aria2 takes (it refuses
// one over 2 MiB), their answers in order; a batch with no answer is the
// whole one's state, with no half-filled rows.
TEST(Aria2Rpc, ManyDownloadsAreAskedOfInBatches) {
  std::vector<std::string> gids;
  for (int i = 0; i < 14000; ++i) {
    char gid[17];
    std::snprintf(gid, sizeof gid, "%016x", i);
    gids.push_back(gid);
  }
  std::size_t largest = 0;
  int calls = 0, failAt = 0;
  const HttpPost post = [&](const std::string&, const std::string& body) {
    largest = std::max(largest, body.size());
    if (++calls == failAt) return HttpAnswer{HttpAnswer::Outcome::TimedOut, 0, ""};
    json result = json::array();
    const json request = json::parse(body);
    for (const json& call : request["params"][0]) {
      const std::string gid = call["params"][1];
      json status = json::object();
      status["status"] = "complete";
      status["totalLength"] = std::to_string(std::stoul(gid, nullptr, 16));
      status["completedLength"] = status["downloadSpeed"] = "0";
      status["files"] = json::array();
      status["files"].push_back(json::object({{"path", "/d/" + gid}}));
      json one = json::array();
      one.push_back(status);
      result.push_back(one);
    }
    return Ok(json({{"jsonrpc", "2.0"}, {"id", "q"}, {"result", result}}).dump());
  };
  const Aria2Client client({"http://h/jsonrpc", "s3cret", ""}, post);
  const StatusAnswer all = client.Status(gids, true);
  ASSERT_EQ(all.state, RpcState::Answered);
  ASSERT_EQ(all.each.size(), gids.size());
  for (std::size_t i = 0; i < gids.size(); i += 997) {
    EXPECT_EQ(all.each[i].total, i) << i;
    EXPECT_EQ(all.each[i].path, "/d/" + gids[i]) << i;
  }
  EXPECT_LT(largest, std::size_t{2} << 20);
  EXPECT_EQ(client.Call("aria2.pause", gids), RpcState::Answered);
  calls = 0;
  failAt = 3;
  const StatusAnswer cut = client.Status(gids);
  EXPECT_EQ(cut.state, RpcState::TimedOut);
  EXPECT_TRUE(cut.each.empty());
}

// A local HTTP server that answers each connection with `reply` (a whole
// HTTP answer), or, when `silent`, reads and never answers; or, when
// `trickle`, sends `reply` a byte every 100 ms; or, when `atOnce`, sends it
// before reading anything.
class LocalServer {
 public:
  LocalServer(std::string reply, bool silent, bool trickle = false, bool atOnce = false)
      : reply_(std::move(reply)), silent_(silent), trickle_(trickle), atOnce_(atOnce) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(fd_, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LocalServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/jsonrpc"; }
  std::string request() const { return request_; }

 private:
  void Serve() {
    const int peer = accept(fd_, nullptr, nullptr);
    if (peer < 0) return;
    char buffer[4096];
    for (; !atOnce_;) {
      const ssize_t n = recv(peer, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      request_.append(buffer, static_cast<std::size_t>(n));
      const std::size_t head = request_.find("\r\n\r\n");
      const std::size_t length = request_.find("Content-Length: ");
      if (head != std::string::npos && length != std::string::npos &&
          request_.size() >= head + 4 + std::stoul(request_.substr(length + 16))) {
        break;
      }
    }
    if (silent_) {
      while (!stop_) usleep(10000);
    } else if (trickle_) {
      for (std::size_t i = 0; i < reply_.size() && !stop_; ++i) {
        if (send(peer, &reply_[i], 1, MSG_NOSIGNAL) != 1) break;
        usleep(100000);
      }
    } else {
      send(peer, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    }
    close(peer);
  }

  std::string reply_;
  bool silent_, trickle_, atOnce_;
  int fd_ = -1;
  unsigned short port_ = 0;
  std::string request_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string HttpReply(const std::string& body, const char* type = "application/json") {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) + "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST(Aria2Rpc, OverHttp) {
  {
    LocalServer aria2(HttpReply(R"({"id":"quenlow","jsonrpc":"2.0","result":{"version":"1.36.0"}})"), false);
    const VersionAnswer answer = Aria2Client({aria2.url(), "s3cret", ""}).Test();
    EXPECT_EQ(answer.state, RpcState::Answered);
    EXPECT_EQ(answer.version, "1.36.0");
    EXPECT_NE(aria2.request().find("POST /jsonrpc HTTP/1.1"), std::string::npos);
    EXPECT_NE(aria2.request().find("Content-Type: application/json"), std::string::npos);
    EXPECT_NE(aria2.request().find("\"token:s3cret\""), std::string::npos);
  }
  {
    LocalServer web(HttpReply("<html>It works!</html>", "text/html"), false);
    EXPECT_EQ(Aria2Client({web.url(), "", ""}).Test().state, RpcState::NotAria2);
  }
  {
    LocalServer silent("", true);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Aria2Client({silent.url(), "", ""}, HttpPoster(std::chrono::milliseconds(300))).Test().state,
              RpcState::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
  {
    // Read, then closed with no answer (a proxy, a restart): not "nothing
    // answers", which would send the files elsewhere too.
    LocalServer closing("", false);
    EXPECT_EQ(Aria2Client({closing.url(), "", ""}).Send({{"http://a.example/1", "", "", RandomGid()}}).state,
              RpcState::Lost);
    EXPECT_NE(closing.request().find("\"gid\":\""), std::string::npos);
  }
  {
    // A byte every 100 ms: the whole request is bounded, not each byte.
    LocalServer trickle(HttpReply(R"({"id":"quenlow","jsonrpc":"2.0","result":{"version":"1.36.0"}})"), false, true);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Aria2Client({trickle.url(), "", ""}, HttpPoster(std::chrono::milliseconds(1000))).Test().state,
              RpcState::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  }
  {
    const std::string body = R"({"id":"quenlow","jsonrpc":"2.0","result":{"version":"1"}})";
    LocalServer redirect("HTTP/1.1 302 Found\r\nLocation: http://elsewhere.example/\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
                         false);
    const VersionAnswer answer = Aria2Client({redirect.url(), "", ""}).Test();
    EXPECT_EQ(answer.state, RpcState::HttpStatus);
    EXPECT_EQ(answer.status, 302);
  }
  {
    // An answer past the cap is not read whole, and is said to be too large:
    // one that says so at once, and one that gives no length.
    const std::string huge(LongestAnswer + 1024, ' ');
    LocalServer large(HttpReply(huge), false);
    EXPECT_EQ(Aria2Client({large.url(), "", ""}).Test().state, RpcState::TooLarge);
    LocalServer unmeasured("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + huge,
                           false);
    EXPECT_EQ(Aria2Client({unmeasured.url(), "", ""}).Test().state, RpcState::TooLarge);
  }
  {
    // https to something that speaks plain HTTP: TLS fails, and says so.
    LocalServer plain(HttpReply("{}"), false, false, true);
    std::string https = plain.url();
    https.replace(0, 4, "https");
    EXPECT_EQ(Aria2Client({https, "", ""}).Test().state, RpcState::TlsFailed);
  }
  std::string closed;
  {
    LocalServer gone(HttpReply("{}"), false);
    closed = gone.url();
  }
  EXPECT_EQ(Aria2Client({closed, "", ""}).Test().state, RpcState::Unreachable);
  for (const char* address : {"ftp://127.0.0.1/jsonrpc", "localhost:6800/jsonrpc", "file:///etc/passwd", ""}) {
    EXPECT_EQ(Aria2Client({address, "", ""}).Test().state, RpcState::BadAddress) << address;
  }
}

TEST(Aria2Rpc, WhatEachStateSays) {
  EXPECT_EQ(Trouble(RpcState::Unreachable, "http://localhost:6800/jsonrpc").english,
            "Not reachable: nothing answers at http://localhost:6800/jsonrpc. Is aria2 running, with --enable-rpc?");
  EXPECT_EQ(Trouble(RpcState::Unauthorized, "").english, "Wrong secret: aria2 refused the secret token.");
  EXPECT_EQ(Trouble(RpcState::NotAria2, "").english, "What answers at this address is not aria2.");
  EXPECT_EQ(Connected("1.36.0").english, "Connected: aria2 1.36.0");
  EXPECT_TRUE(Trouble(RpcState::Answered, "").empty());
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("quenlow-settings-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(SettingsFileTest, KeptForTheUserAlone) {
  const std::string file = (folder_ / "quenlow" / "aria2.json").string();
  std::string error;
  const Aria2Settings none = LoadSettings(file, &error);
  EXPECT_EQ(none.rpc, DefaultRpc);
  EXPECT_TRUE(error.empty());

  ASSERT_EQ(SaveSettings(file, {"http://127.0.0.1:6801/jsonrpc", "s3cret", "/srv/下载"}), "");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((folder_ / "quenlow").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const Aria2Settings read = LoadSettings(file);
  EXPECT_EQ(read.rpc, "http://127.0.0.1:6801/jsonrpc");
  EXPECT_EQ(read.secret, "s3cret");
  EXPECT_EQ(read.dir, "/srv/下载");
  EXPECT_FALSE(std::filesystem::exists(file + ".new"));

  // A file that is no settings file gives the defaults, and says why.
  std::ofstream(file) << "rpc=http://elsewhere";
  const Aria2Settings broken = LoadSettings(file, &error);
  EXPECT_EQ(broken.rpc, DefaultRpc);
  EXPECT_FALSE(error.empty());
}

TEST_F(SettingsFileTest, SecretFileGivesItsFirstLine) {
  std::filesystem::create_directories(folder_);
  for (const char* bytes : {"s3cret", "s3cret\n", "s3cret\r\nsecond line\n"}) {
    std::ofstream(folder_ / "secret", std::ios::binary | std::ios::trunc) << bytes;
    std::string error;
    EXPECT_EQ(ReadSecretFile((folder_ / "secret").string(), &error), "s3cret") << bytes;
  }
  std::string error;
  ReadSecretFile((folder_ / "missing").string(), &error);
  EXPECT_FALSE(error.empty());
}

// Reads `file` as `read` does, on a thread of its own: a reader that waits
// on a FIFO is woken (by a writer that opens and closes it) and fails the
// test rather than hanging it.
template <typename Read>
std::string ErrorReading(const std::filesystem::path& file, Read read) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto error = std::make_shared<std::string>();
  std::thread reader([=] {
    read(file.string(), error.get());
    *done = true;
  });
  for (int i = 0; i < 500 && !*done; ++i) usleep(10000);
  const bool hung = !*done;
  if (hung) close(open(file.c_str(), O_WRONLY | O_NONBLOCK));
  reader.join();
  return hung ? "hung" : *error;
}

// Files that are no secret file: each is refused with why, at once.
TEST_F(SettingsFileTest, SecretFilesThatHoldNoSecret) {
  std::filesystem::create_directories(folder_);
  ASSERT_EQ(mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  std::ofstream(folder_ / "empty").flush();
  std::ofstream(folder_ / "blank-first", std::ios::binary) << "\ns3cret\n";
  std::ofstream(folder_ / "crlf-first", std::ios::binary) << "\r\ns3cret\n";
  std::ofstream(folder_ / "long", std::ios::binary) << std::string(5000, 'x');
  const struct {
    std::filesystem::path file;
    const char* why;  // a part of what is said
  } cases[] = {
      {folder_ / "fifo", "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {folder_ / "empty", "empty"},
      {folder_ / "blank-first", "empty"},
      {folder_ / "crlf-first", "empty"},
      {folder_ / "long", "longer than"},
      {folder_, "not a regular file"},
  };
  for (const auto& c : cases) {
    const std::string error = ErrorReading(c.file, [](const std::string& file, std::string* error) {
      ReadSecretFile(file, error);
    });
    EXPECT_NE(error.find(c.why), std::string::npos) << c.file << ": " << error;
  }
}

TEST_F(SettingsFileTest, SettingsFilesRefused) {
  std::filesystem::create_directories(folder_);
  ASSERT_EQ(mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  std::ofstream(folder_ / "long", std::ios::binary) << R"({"rpc":")" << std::string(70000, 'x') << "\"}";
  const std::string planted = (folder_ / "planted").string();
  ASSERT_EQ(SaveSettings(planted, {"http://127.0.0.1:1/planted", "planted-token", "/tmp/planted"}), "");
  const bool root = geteuid() == 0;
  if (root) {
    EXPECT_EQ(chown(planted.c_str(), 65534, 65534), 0);  // another user's
  }
  const struct {
    std::filesystem::path file;
    const char* why;
  } cases[] = {
      {folder_ / "fifo", "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {folder_ / "long", "longer than"},
      {planted, root ? "another user" : ""},
  };
  for (const auto& c : cases) {
    Aria2Settings read;
    const std::string error = ErrorReading(c.file, [&read](const std::string& file, std::string* error) {
      read = LoadSettings(file, error);
    });
    if (c.why[0] == '\0') continue;  // not root: no other user's file to be had
    EXPECT_NE(error.find(c.why), std::string::npos) << c.file << ": " << error;
    EXPECT_EQ(read.rpc, DefaultRpc) << c.file;  // the defaults, nothing of the file
    EXPECT_EQ(read.secret, "") << c.file;
    EXPECT_EQ(read.dir, "") << c.file;
  }
}

// Without HOME, the settings are the user's own, from the password
// database: never ./.config, which another user may have planted.
TEST(SettingsFile, WithoutHomeFromThePasswordDatabase) {
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const char* oldHome = std::getenv("HOME");
  const std::string keptConfig = oldConfig != nullptr ? oldConfig : "", keptHome = oldHome != nullptr ? oldHome : "";
  unsetenv("XDG_CONFIG_HOME");
  for (const char* home : {static_cast<const char*>(nullptr), "", "relative"}) {
    if (home == nullptr) {
      unsetenv("HOME");
    } else {
      setenv("HOME", home, 1);
    }
    const passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(SettingsFile(), std::string(entry->pw_dir) + "/.config/quenlow/aria2.json") << (home ? home : "unset");
  }
  if (oldConfig != nullptr) setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
  if (oldHome != nullptr) {
    setenv("HOME", keptHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

TEST(SettingsFile, FollowsXdgConfigHome) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string kept = old != nullptr ? old : "";
  setenv("XDG_CONFIG_HOME", "/tmp/config-x", 1);
  EXPECT_EQ(SettingsFile(), "/tmp/config-x/quenlow/aria2.json");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as XDG's base directories say
  EXPECT_NE(SettingsFile().find("/.config/quenlow/aria2.json"), std::string::npos);
  if (old != nullptr) setenv("XDG_CONFIG_HOME", kept.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

// The aria2c that the settings name comes first, where it is a program;
// the window's fields keep it (it is named in the file alone).
TEST_F(SettingsFileTest, Aria2cTheSettingsName) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string kept = old != nullptr ? old : "";
  setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  std::filesystem::create_directories(folder_ / "bin");
  const std::string program = (folder_ / "bin" / "my-aria2c").string();
  std::ofstream(program) << "#!/bin/sh\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const std::string found = FindAria2c();  // as PATH has it
  const struct {
    std::string named;
    std::string used;
  } cases[] = {
      {program, program},
      {(folder_ / "bin" / "missing").string(), found},
      {"bin/my-aria2c", found},  // not absolute
      {(folder_ / "bin").string(), found},  // a folder
  };
  for (const auto& c : cases) {
    Aria2Settings settings;
    settings.aria2c = c.named;
    ASSERT_EQ(SaveSettings(SettingsFile(), settings), "");
    EXPECT_EQ(LoadSettings(SettingsFile()).aria2c, c.named);
    EXPECT_EQ(FindAria2c(), c.used) << c.named;
    EXPECT_EQ(handover::SettingsGiven("http://h/jsonrpc", "", "", LoadSettings(SettingsFile())).aria2c, c.named);
  }
  if (old != nullptr) setenv("XDG_CONFIG_HOME", kept.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

std::string B64(const std::string& bytes) { return test::EncodeBase64(bytes); }
std::string Thunder(const std::string& address) { return "thunder://" + B64("AA" + address + "ZZ"); }

// What quenlow-cli writes for `text` with `args`.
std::string Cli(std::vector<std::string> args, const std::string& text) {
  cli::StringInput in(text);
  cli::StringOutput out, err;
  cli::Run(args, in, out, err);
  return out.text;
}

TEST(HandedLinks, RowsOfLinksAndLists) {
  const std::string list = R"(thunderx://{"downloadDir":"剧集","referer":"https://site.example/show",)"
                           R"("tasks":[{"url":"http://a.example/1.mp4","name":"第01集.mp4"},)"
                           R"({"url":"ed2k://|file|x|1|0123|/","name":"x"},{"name":"no url"}]})";
  HandedLinks links;
  EXPECT_EQ(links.Add(Thunder("http://a.example/file.zip")), 0u);
  EXPECT_EQ(links.Add(list), 1u);
  EXPECT_EQ(links.Add(Thunder("http://a.example/file.zip")), 5u);  // the same link again: nothing new
  EXPECT_EQ(links.Add("qqdl://!!!"), 5u);
  EXPECT_EQ(links.Add("no link at all"), 6u);

  const std::vector<HandedRow>& rows = links.rows();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].kind, HandedRow::Kind::Link);
  EXPECT_EQ(rows[0].chain, "thunder");
  EXPECT_EQ(rows[0].address, "http://a.example/file.zip");
  EXPECT_TRUE(rows[0].sendable());
  EXPECT_EQ(rows[1].kind, HandedRow::Kind::List);  // the list heads its tasks
  EXPECT_EQ(rows[1].folder, "剧集");
  EXPECT_EQ(rows[2].kind, HandedRow::Kind::Task);
  EXPECT_EQ(rows[2].path, "剧集/第01集.mp4");
  EXPECT_EQ(rows[2].download.out, "剧集/第01集.mp4");
  EXPECT_EQ(rows[2].download.referer, "https://site.example/show");
  EXPECT_EQ(rows[3].kind, HandedRow::Kind::Task);
  EXPECT_FALSE(rows[3].sendable());  // ed2k: aria2 does not fetch it
  EXPECT_EQ(rows[4].kind, HandedRow::Kind::Nothing);
  EXPECT_FALSE(rows[4].error.empty());
  EXPECT_EQ(rows[5].kind, HandedRow::Kind::Nothing);
  EXPECT_EQ(rows[6].kind, HandedRow::Kind::Nothing);
  EXPECT_EQ(links.Sendable(), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(links.SingleWebAddress(), nullptr);

  HandedLinks one;
  one.Add(Thunder("https://a.example/只一个.zip"));
  ASSERT_NE(one.SingleWebAddress(), nullptr);
  EXPECT_EQ(*one.SingleWebAddress(), "https://a.example/只一个.zip");
  HandedLinks magnet;
  magnet.Add(Thunder("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"));
  EXPECT_EQ(magnet.SingleWebAddress(), nullptr);  // opened by a download program, not a browser
}

// Copy and save give what quenlow-cli gives for the same links, one a line:
// the shape a page or a list of links comes in.
TEST(HandedLinks, AgreeWithTheCommandLine) {
  const std::vector<std::string> given = {
      Thunder("http://a.example/file.zip"),
      "Flashget://" + B64("[FLASHGET]http://b.example/\xB5\xDA\x31.rar[FLASHGET]") + "&1",
      "qqdl://" + B64("ftp://c.example/c.iso"),
      Thunder("ed2k://|file|x|1|0123|/"),
      R"x(thunderx://{"downloadDir":"../../x","referer":"javascript:alert(1)","tasks":[{"url":")x" +
          Thunder("http://d.example/d.mp4") + R"(","name":"../../../etc/passwd"},{"url":"sftp://e.example/e"}]})",
      "thunderx://%7B%22tasks%22%3A%5B%7B%22url%22%3A%22http%3A%2F%2Ff.example%2F%E7%AC%AC.mkv%22%7D%5D%7D",
  };
  HandedLinks links;
  std::string text;
  for (const std::string& link : given) {
    links.Add(link);
    text += link + "\n";
  }
  EXPECT_NE(links.Aria2File().find("\n  out=x/"), std::string::npos);  // the hostile list's, made safe
  EXPECT_EQ(links.Aria2File(), Cli({"--scan", "--aria2"}, text));
  std::string scanned = Cli({"--scan"}, text);
  // quenlow-cli keeps an empty line where a record gives no address.
  std::string lines;
  for (std::size_t at = 0; at < scanned.size();) {
    const std::size_t end = scanned.find('\n', at);
    if (end > at) lines += scanned.substr(at, end - at + 1);
    at = end + 1;
  }
  EXPECT_EQ(links.Addresses(), lines);
}

TEST(HandedLinks, AnswersLandBesideTheirRows) {
  HandedLinks links;
  links.Add(Thunder("http://a.example/1"));
  links.Add(Thunder("http://a.example/2"));
  const std::vector<std::size_t> sent = links.Sendable();
  links.Answer(sent, {RpcState::Answered, {{"2089b05ecca3d829", ""}, {"", "No URI to download."}}, 200}, {});
  EXPECT_TRUE(links.rows()[0].queued);
  EXPECT_NE(links.rows()[0].answer.find("2089b05ecca3d829"), std::string::npos);
  EXPECT_FALSE(links.rows()[1].queued);
  EXPECT_NE(links.rows()[1].answer.find("No URI to download."), std::string::npos);
  links.Answer(sent, {RpcState::Unreachable, {}, 0}, {"http://localhost:6800/jsonrpc", "", ""});
  for (const HandedRow& row : links.rows()) {
    EXPECT_FALSE(row.queued);
    EXPECT_NE(row.answer.find("localhost:6800"), std::string::npos);
  }
}

// What the hand-over windows show of a row and of a send, the same on both
// toolkits: a table of rows as HandedLinks makes them, and of answers.
TEST(RowTexts, WhatEachRowSays) {
  using handover::RowTexts;
  using Tone = RowTexts::Tone;
  HandedLinks links;
  links.Add(Thunder("http://a.example/1.zip"));
  links.Add(R"(thunderx://{"taskGroupName":"剧集","tasks":[{"url":"http://b.example/x.mp4","name":"第01集.mp4"},)"
            R"({"url":"cmd:/never","name":"bad"}]})");
  links.Add("thunder://" + B64("AAed2k://|file|a.zip|1|abc|/ZZ"));
  links.Add("thunder://!!!");
  const std::vector<HandedRow>& rows = links.rows();
  ASSERT_EQ(rows.size(), 6u);
  links.Answer({0, 2}, {RpcState::Answered, {{"2089b05ecca3d829", ""}, {"", "x\\nforged"}}, 200}, {});
  const struct {
    std::size_t row;
    const char* address;  // a part of it
    const char* savedAs;
    const char* notes;    // a part of them
    Tone tone;
  } cases[] = {
      {0, "http://a.example/1.zip", "", "waiting", Tone::Good},  // queued: its state, aria2's name in the tip
      {1, "task list (2 tasks)", "剧集", "", Tone::Plain},
      {2, "http://b.example/x.mp4", "剧集/第01集.mp4", "aria2 refused it: x\\nforged", Tone::Bad},
      {3, "cmd:/never", "剧集/bad", "not sent: aria2 downloads only", Tone::Plain},
      {4, "ed2k://", "", "not sent: aria2 downloads only", Tone::Plain},
      {5, "thunder://!!!", "", "", Tone::Bad},
  };
  for (const auto& c : cases) {
    const RowTexts texts = handover::TextsOf(links, c.row);
    EXPECT_NE(texts.address.find(c.address), std::string::npos) << c.row << ": " << texts.address;
    EXPECT_EQ(texts.savedAs, c.savedAs) << c.row;
    EXPECT_NE(texts.notes.find(c.notes), std::string::npos) << c.row << ": " << texts.notes;
    EXPECT_EQ(texts.tone, c.tone) << c.row << ": " << texts.notes;
    EXPECT_EQ(texts.notes.find('\n'), std::string::npos) << c.row;  // one line a row
  }
}

// Followed: each row shows its download's state and progress, a list's row
// sums its tasks', and the window's line sums all; aria2's GID stays in the
// tip. A poll that got no answer changes nothing.
TEST(RowTexts, DownloadsFollowed) {
  using State = DownloadStatus::State;
  HandedLinks links;
  links.Add(R"(thunderx://{"taskGroupName":"剧集","tasks":[{"url":"http://b.example/1.mp4"},)"
            R"({"url":"http://b.example/2.mp4"}]})");
  links.Add(Thunder("http://a.example/1.zip"));
  ASSERT_EQ(links.rows().size(), 4u);
  links.Answer({1, 2, 3}, {RpcState::Answered, {{"a1", ""}, {"a2", ""}, {"a3", ""}}, 200}, {});
  EXPECT_EQ(links.Following(), (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_NE(handover::TextsOf(links, 1).tip.find("a1"), std::string::npos);
  links.Followed({1, 2, 3}, {RpcState::Unreachable, {}, 0});
  EXPECT_EQ(handover::TextsOf(links, 1).notes, "waiting");
  EXPECT_EQ(links.Followed({1, 2, 3}, {RpcState::Answered,
                                       {{State::Active, 400, 100, 50, "", "", ""},
                                        {State::Complete, 200, 200, 0, "", "/d/剧集/2.mp4", ""},
                                        {State::Error, 0, 0, 0, "Resource not found", "", ""}},
                                       200}),
            (std::vector<std::size_t>{1, 2, 3}));
  // The same answer again changes no row: none is shown again.
  EXPECT_EQ(links.Followed({1, 2, 3}, {RpcState::Answered,
                                       {{State::Active, 400, 100, 50, "", "", ""},
                                        {State::Complete, 200, 200, 0, "", "/d/剧集/2.mp4", ""},
                                        {State::Error, 0, 0, 0, "Resource not found", "", ""}},
                                       200}),
            std::vector<std::size_t>{});
  EXPECT_EQ(handover::TextsOf(links, 1).notes, "downloading · 100 B of 400 B, 50 B/s, 6 s left");
  EXPECT_DOUBLE_EQ(*handover::TextsOf(links, 1).done, 0.25);
  EXPECT_EQ(handover::TextsOf(links, 2).notes, "done · 200 B");
  EXPECT_EQ(handover::TextsOf(links, 3).notes, "failed: Resource not found");
  EXPECT_EQ(handover::TextsOf(links, 3).tone, handover::RowTexts::Tone::Bad);
  // The list's row: its two tasks.
  EXPECT_EQ(handover::TextsOf(links, 0).notes, "downloading · 300 B of 600 B, 50 B/s, 6 s left");
  EXPECT_DOUBLE_EQ(*handover::TextsOf(links, 0).done, 0.5);
  EXPECT_EQ(handover::SumText(links), "1 of 3 done · 1 of 3 failed · 300 B, 50 B/s");
  // Finished ones are asked no more; a failed one may be sent again, one
  // done may not.
  EXPECT_EQ(links.Following(), (std::vector<std::size_t>{1}));
  EXPECT_EQ(links.Sendable(), (std::vector<std::size_t>{3}));
  // 打开文件夹: the folder of a file done, under the folder aria2 saves in
  // (as text: the disk is asked below); nothing for one not done, or for a
  // path that leads out.
  EXPECT_EQ(handover::FolderToOpen(links, 1), "");
  const struct {
    const char* dir;
    const char* path;
    const char* folder;
  } opens[] = {
      {"/d", "/d/剧集/2.mp4", "/d/剧集"},
      {"/d/", "/d/2.mp4", "/d"},
      {"/d", "/d/../etc/passwd", ""},
      {"/d", "/dx/2.mp4", ""},
      {"/d", "/e/2.mp4", ""},
      {"", "/d/2.mp4", ""},
      {"C:\\Users\\u\\Downloads", "C:\\Users\\u\\Downloads\\a\\b.zip", "C:\\Users\\u\\Downloads\\a"},
      // aria2 on Windows names the folder it was sent with '/'.
      {"C:\\Users\\u\\Downloads", "C:/Users/u/Downloads/a/b.zip", "C:/Users/u/Downloads/a"},
      {"C:\\Users\\u\\Downloads", "C:/Users/u/Downloads2/b.zip", ""},
  };
  for (const auto& open : opens) EXPECT_EQ(handover::FolderBelow(open.dir, open.path), open.folder) << open.path;
  // A row's menu: pause while it is under way, resume while paused.
  EXPECT_EQ(handover::ActionOn(links, 1), handover::RowAction::Pause);
  EXPECT_EQ(handover::ActionOn(links, 2), handover::RowAction::None);  // done
  EXPECT_EQ(handover::ActionOn(links, 0), handover::RowAction::None);  // a list's own row
  links.Followed({1}, {RpcState::Answered, {{State::Paused, 400, 100, 0, "", "", ""}}, 200});
  EXPECT_EQ(handover::ActionOn(links, 1), handover::RowAction::Resume);
  EXPECT_STREQ(handover::MethodOf(handover::ActionOn(links, 1)), "aria2.unpause");
  // 全部继续 names the paused ones; 全部暂停 those waiting or downloading.
  EXPECT_EQ(handover::GidsFor(links, handover::RowAction::Resume), (std::vector<std::string>{"a1"}));
  EXPECT_EQ(handover::GidsFor(links, handover::RowAction::Pause), (std::vector<std::string>{}));
  links.Followed({1}, {RpcState::Answered, {{State::Active, 400, 100, 50, "", "", ""}}, 200});
  // Closing asks only while Quenlow's own aria2 has one under way.
  EXPECT_TRUE(handover::AsksBeforeClosing(links, true));
  EXPECT_FALSE(handover::AsksBeforeClosing(links, false));
  links.Followed({1}, {RpcState::Answered, {{State::Complete, 400, 400, 0, "", "", ""}}, 200});
  EXPECT_FALSE(handover::AsksBeforeClosing(links, true));
}

// What a window sent and is not done with, read back by a later start: the
// same rows, queued under the same GIDs, and nothing that was done with.
TEST_F(SettingsFileTest, UnfinishedDownloadsAreRememberedAcrossStarts) {
  using State = DownloadStatus::State;
  // Two links over two lines in one text, and a list with blanks and '%' in
  // its folder's name.
  const std::string list = "thunderx://{\"taskGroupName\":\"剧 集 100%\",\"tasks\":[{\"url\":\"http://b.example/1.mp4\"},"
                           "{\"url\":\"http://b.example/2.mp4\"},{\"url\":\"http://b.example/3.mp4\"}]}";
  const std::string failed = Thunder("http://a.example/missing.zip");
  const std::string two = Thunder("http://a.example/done.zip") + "\r\n" + failed;
  HandedLinks links;
  links.Add(two);
  links.Add(list);
  ASSERT_EQ(links.rows().size(), 6u);  // done, failed, the list, its 3 tasks
  const std::string file = (folder_ / "quenlow" / "downloads").string();
  RememberedDownloads kept(file);
  const SentTo to{"http://127.0.0.1:6800/jsonrpc", true};
  EXPECT_EQ(kept.Keep(links, to, true), "");
  EXPECT_EQ(Remember(links, to), "");  // nothing queued yet: nothing kept
  links.Answer({0, 1, 3, 4, 5}, {RpcState::Answered, {{"00000000000000a0", ""}, {"00000000000000a1", ""}, {"00000000000000a3", ""}, {"00000000000000a4", ""}, {"00000000000000a5", ""}}, 200}, {});
  links.Followed({0, 1, 3, 4, 5}, {RpcState::Answered,
                                   {{State::Complete, 1, 1, 0, "", "", ""},
                                    {State::Error, 0, 0, 0, "Not Found", "", ""},
                                    {State::Active, 9, 3, 1, "", "", ""},
                                    {State::Removed, 0, 0, 0, "", "", ""},
                                    {State::Paused, 9, 3, 0, "", "", ""}},
                                   200});
  EXPECT_EQ(kept.Keep(links, to, true), "");
  std::string bytes;
  ASSERT_TRUE(ReadOwnFile(file, 1 << 20, bytes, nullptr));
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(bytes.find("\n\n"), std::string::npos) << bytes;  // each text on one line

  // A later start: both texts' rows again; the failed link, the task under
  // way and the paused one queued under their GIDs; the one done and the
  // one removed in aria2 not.
  HandedLinks later;
  RememberedDownloads again(file);
  std::string error;
  const std::optional<SentTo> recalled = again.Recall(later, error);
  EXPECT_EQ(error, "");
  ASSERT_TRUE(recalled);
  EXPECT_EQ(recalled->rpc, to.rpc);
  EXPECT_TRUE(recalled->own);
  ASSERT_EQ(later.rows().size(), 6u);
  EXPECT_EQ(later.rows()[2].folder, "剧 集 100%");
  EXPECT_EQ(later.Following(), (std::vector<std::size_t>{1, 3, 5}));
  const struct {
    std::size_t row;
    const char* gid;
  } queued[] = {{1, "00000000000000a1"}, {3, "00000000000000a3"}, {5, "00000000000000a5"}};
  for (const auto& row : queued) EXPECT_EQ(later.rows()[row.row].gid, row.gid) << row.row;
  // The one done stays done (its size kept), and is never queued again.
  EXPECT_EQ(later.rows()[0].status.state, State::Complete);
  EXPECT_EQ(later.rows()[0].status.total, 1u);
  EXPECT_EQ(later.Sendable(), std::vector<std::size_t>{4});
  EXPECT_FALSE(later.rows()[4].queued);
  EXPECT_EQ(later.rows()[1].address, "http://a.example/missing.zip");
  // The same text given again adds nothing: the rows keep their state.
  later.Add(two);
  EXPECT_EQ(later.rows().size(), 6u);
  // As they finish, the file keeps fewer; all done, it keeps nothing.
  later.Followed({1, 3, 5}, {RpcState::Answered,
                             {{State::Complete, 9, 9, 0, "", "", ""},
                              {State::Complete, 9, 9, 0, "", "", ""},
                              {State::Complete, 9, 9, 0, "", "", ""}},
                             200});
  EXPECT_EQ(again.Keep(later, *recalled, false), "");
  HandedLinks third;
  EXPECT_FALSE(RememberedDownloads(file).Recall(third, error));
  EXPECT_TRUE(third.rows().empty());
}

// 打开文件夹 opens a folder on disk under the one the download was sent to,
// whatever aria2 says: not /etc because aria2 said dir=/etc, not a file
// because it said the path went through one, not a link out.
TEST_F(SettingsFileTest, OpenFolderOnlyBelowWhereTheDownloadWasSent) {
  using State = DownloadStatus::State;
  namespace fs = std::filesystem;
  const fs::path down = folder_ / "Downloads";
  fs::create_directories(down / "剧集");
  fs::create_directories(folder_ / "elsewhere");
  std::ofstream(down / "evil.desktop") << "[Desktop Entry]\n";
  fs::create_directory_symlink(folder_ / "elsewhere", down / "out");
  const std::string d = down.string();
  const struct {
    std::string sentTo, dir, path, folder;
  } cases[] = {
      {d, d, d + "/剧集/2.mp4", d + "/剧集"},
      {d, d, d + "/2.mp4", d},
      {"", d, d + "/剧集/2.mp4", d + "/剧集"},  // sent with aria2's own folder: its word, on disk
      {d, "/etc", "/etc/ssh/x", ""},             // aria2 claims another folder
      {d, d, d + "/evil.desktop/x", ""},         // through a file
      {d, d, d + "/out/x", ""},                  // through a link
      {d, d, d + "/missing/x", ""},              // no such folder
  };
  for (const auto& c : cases) {
    HandedLinks links;
    links.Add(Thunder("http://a.example/2.mp4"));
    links.Answer({0}, {RpcState::Answered, {{"2089b05ecca3d829", ""}}, 200}, {"http://h/jsonrpc", "", c.sentTo});
    links.Followed({0}, {RpcState::Answered, {{State::Complete, 1, 1, 0, "", c.path, c.dir}}, 200});
    EXPECT_EQ(handover::FolderToOpen(links, 0), c.folder) << c.dir << " " << c.path;
  }
}

// What is not a file of ours, or is damaged, adds nothing it cannot place.
TEST(Remembered, DamagedFilesAddNothingAmiss) {
  const std::string link = Thunder("http://a.example/1.zip");
  const struct {
    std::string bytes;
    std::size_t rows;
    bool recalled;
  } cases[] = {
      {"", 0, false},
      {"another file\nto http://x users\n", 0, false},
      {"quenlow-handover downloads 1\nto http://x users\ntext " + link + "\ngid 0 00000000000000a1\n", 1, true},
      {"quenlow-handover downloads 1\ntext " + link + "\ngid 0 00000000000000a1\n", 0, false},     // no address given
      {"quenlow-handover downloads 1\nto http://x users\ntext " + link + "\ngid 7 00000000000000a1\n", 1, false},  // no such row
      {"quenlow-handover downloads 1\nto http://x users\ntext " + link + "\ngid x 00000000000000a1\n", 1, false},
      {"quenlow-handover downloads 1\nto http://x users\ntext %G1\ngid 0 00000000000000a1\n", 0, false},
      {"quenlow-handover downloads 1\nto http://x users\ngid 0 00000000000000a1\n", 0, false},
      {"quenlow-handover downloads 1\nto http://x users\ntext " + link + "\ngid 0 00000000000000a1 extra\n", 1, false},
      {"quenlow-handover downloads 1\nto http://x users\ntext " + link + "%", 0, false},
      // A GID is 16 hex digits: a forged one (a line, a terminal's escape) is no row's.
      {"quenlow-handover downloads 1\nto http://x users\ntext " + link + "\ngid 0 0000000000000a1\n", 1, false},
      {"quenlow-handover downloads 1\nto http://x users\ntext " + link + "\ngid 0 \x1b[2J000000000000a\n", 1, false},
      // Done rows alone are nothing to follow; a done row's fields are checked as a GID's.
      {"quenlow-handover downloads 1\nto http://x users\ntext " + link + "\ndone 0 00000000000000a1 5 /d/1.zip /d /d\n", 1,
       false},
      {"quenlow-handover downloads 1\nto http://x users\ntext " + link + "\ndone 0 00000000000000a1 x /d/1.zip /d /d\n"
       "gid 0 00000000000000a2\n", 1, true},
  };
  for (const auto& c : cases) {
    HandedLinks links;
    EXPECT_EQ(Recall(links, c.bytes).has_value(), c.recalled) << c.bytes;
    EXPECT_EQ(links.rows().size(), c.rows) << c.bytes;
  }
}

// An ed2k program's desktop entry, run as the desktop runs it: Exec split as
// desktop entries quote, its field codes filled, no shell.
TEST(DesktopEntry, ExecBecomesACommandLine) {
  const std::string a = "ed2k://|file|电 影;$(x).mkv|1|0123456789ABCDEF0123456789ABCDEF|/";
  using Args = std::vector<std::string>;
  const struct {
    const char* exec;
    Args arguments;
  } cases[] = {
      {"amule %u", {"amule", a}},
      {"amule", {"amule", a}},  // no field code: the address at the end
      {R"("/opt/my prog/bin/ed2k" --url=%u)", {"/opt/my prog/bin/ed2k", "--url=" + a}},
      {"amule %U %i %c %k", {"amule", a, "--icon", "amule-icon", "aMule", "/usr/share/applications/amule.desktop"}},
      {R"(amule "a \"quoted\" \$x \\ \`" 100%% %u)", {"amule", R"(a "quoted" $x \ `)", "100%", a}},
      {"amule %d %D %n %N %v %m %u", {"amule", a}},  // deprecated codes: removed
      {R"(amule "" %u)", {"amule", "", a}},  // an empty argument given as one
      {R"(amule "unterminated %u)", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExecArguments(c.exec, a, "aMule", "amule-icon", "/usr/share/applications/amule.desktop"), c.arguments)
        << c.exec;
  }
}

// ed2k addresses, which aria2 does not take: handed to the desktop's ed2k
// program where it has one, and said to need one where it has none.
TEST(RowTexts, Ed2kAddresses) {
  const std::string ed2k = "ed2k://|file|电影.mkv|1234|0123456789ABCDEF0123456789ABCDEF|/";
  const struct {
    std::optional<bool> program;
    const char* noteEnd;
    std::string handed;
  } cases[] = {
      {std::nullopt, "magnet addresses", ""},  // not asked yet: nothing said of it
      {true, "ed2k program", ed2k},
      {false, "none is set up on this desktop", ""},
  };
  for (const auto& c : cases) {
    HandedLinks links;
    links.Add(Thunder(ed2k));
    links.Add(Thunder("http://a.example/1.zip"));
    ASSERT_TRUE(links.AnyEd2k());
    if (c.program) links.SetEd2kProgram(*c.program);
    const std::string notes = handover::TextsOf(links, 0).notes;
    EXPECT_EQ(notes.substr(notes.size() - std::string(c.noteEnd).size()), c.noteEnd) << notes;
    EXPECT_EQ(handover::Ed2kToHand(links, 0), c.handed);
    EXPECT_EQ(handover::Ed2kToHand(links, 1), "");  // not ed2k
    EXPECT_EQ(links.Sendable(), (std::vector<std::size_t>{1}));
  }
  // Handed over, the row says so, and no more that it was not sent.
  HandedLinks handed;
  handed.Add(Thunder(ed2k));
  handed.SetEd2kProgram(true);
  handed.rows()[0].handedTo = "aMule";
  EXPECT_EQ(handover::TextsOf(handed, 0).notes, "handed to the ed2k program aMule");
  EXPECT_EQ(handover::TextsOf(handed, 0).tone, handover::RowTexts::Tone::Good);
  // Blanks and bytes that are not UTF-8 (a GBK name) are percent-encoded.
  HandedLinks gbk;
  gbk.Add(Thunder("ed2k://|file|\xB5\xE7 1.mkv|1|0123456789ABCDEF0123456789ABCDEF|/"));
  gbk.SetEd2kProgram(true);
  EXPECT_EQ(handover::Ed2kToHand(gbk, 0), "ed2k://|file|%B5%E7%201.mkv|1|0123456789ABCDEF0123456789ABCDEF|/");
  HandedLinks none;
  none.Add(Thunder("http://a.example/1.zip"));
  EXPECT_FALSE(none.AnyEd2k());
}

// What the desktop's programs say: their first line, nothing where they
// fail or are missing, and nothing (they are stopped) where they hang.
TEST(DesktopQuery, FirstLineOrNothing) {
  const struct {
    std::vector<std::string> command;
    const char* said;
  } cases[] = {
      {{"sh", "-c", "echo first; echo second"}, "first"},
      {{"sh", "-c", "printf 'no line break'"}, "no line break"},
      {{"sh", "-c", "echo said; exit 3"}, ""},
      {{"quenlow-no-such-program"}, ""},
      {{"sh", "-c", "echo early; sleep 30; echo late"}, ""},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(FirstLineOf(c.command), c.said) << c.command.back();
    EXPECT_LT(std::chrono::steady_clock::now() - started, kDesktopQueryTime + std::chrono::seconds(5));
  }
}

TEST(RowTexts, WhatOpenHandsOver) {
  const struct {
    std::vector<std::string> links;
    std::string target;
  } cases[] = {
      {{Thunder("http://a.example/1.zip")}, "http://a.example/1.zip"},
      {{Thunder("http://dl.example.cn/\xD6\xD0 <x>.rar")}, "http://dl.example.cn/%D6%D0%20%3Cx%3E.rar"},  // GBK, blanks
      {{Thunder("http://a.example/1.zip"), Thunder("http://a.example/2.zip")}, ""},  // which one?
      {{Thunder("ftp://a.example/1.zip")}, ""},                                       // no web address
      {{"thunder://!!!"}, ""},
  };
  for (const auto& c : cases) {
    HandedLinks links;
    for (const std::string& link : c.links) links.Add(link);
    EXPECT_EQ(handover::AddressToOpen(links), c.target) << c.links[0];
  }
}

// Each file goes with a GID chosen for it; where the answer is lost (or
// none comes in time) the rows are followed under those GIDs, not sent
// again: aria2 says whether it took them, and one it did not take may be
// sent again, under a new GID.
TEST(HandedLinks, ALostAnswerIsAskedAfterNotSentAgain) {
  using State = DownloadStatus::State;
  for (const RpcState lost : {RpcState::Lost, RpcState::TimedOut}) {
    HandedLinks links;
    links.Add(Thunder("http://a.example/1.zip"));
    links.Add(Thunder("http://a.example/2.zip"));
    const std::vector<std::size_t> sent = links.Sendable();
    ASSERT_EQ(sent.size(), 2u);
    const std::vector<Aria2Download> downloads = links.ToSend(sent);
    ASSERT_TRUE(IsGid(downloads[0].gid) && IsGid(downloads[1].gid));
    EXPECT_NE(downloads[0].gid, downloads[1].gid);
    // The first batch answered, the second lost.
    links.Answer(sent, {lost, {{downloads[0].gid, ""}}, 0}, {"http://h/jsonrpc", "", ""});
    EXPECT_TRUE(links.Sendable().empty());  // a held or repeated Enter sends nothing again
    EXPECT_EQ(links.Following(), sent);
    EXPECT_EQ(links.rows()[1].gid, downloads[1].gid);
    // aria2 had taken the first, not the second: that one may go again, under a new GID.
    links.Followed(sent, {RpcState::Answered, {{State::Active, 9, 1, 1, "", "", ""}, {State::Unknown, 0, 0, 0, "", "", ""}}, 200});
    EXPECT_EQ(links.Sendable(), std::vector<std::size_t>{1});
    EXPECT_NE(links.ToSend({1})[0].gid, downloads[1].gid);
  }
  // Nothing answers at all: nothing was taken, nothing is followed.
  HandedLinks refused;
  refused.Add(Thunder("http://a.example/1.zip"));
  refused.Answer({0}, {RpcState::Unreachable, {}, 0}, {"http://h/jsonrpc", "", ""});
  refused.ToSend({0});
  refused.Answer({0}, {RpcState::Unreachable, {}, 0}, {"http://h/jsonrpc", "", ""});
  EXPECT_TRUE(refused.Following().empty());
  EXPECT_EQ(refused.Sendable(), std::vector<std::size_t>{0});
}

// "Done" is the disk's word: a metalink's (a torrent's, a magnet's) GID is
// complete once its description is, and the file it leads to is followed in
// its place; an aria2 on this computer that says done where no file is has
// failed. Files are asked only of what is done.
TEST(Aria2Rpc, FollowedToTheFilesRealEnd) {
  using State = DownloadStatus::State;
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("quenlow-follow-" + std::to_string(getpid()));
  fs::create_directories(folder / "a folder");
  std::ofstream(folder / "here.bin") << "x";
  const std::string here = (folder / "here.bin").string(), gone = (folder / "gone.bin").string(),
                    dir = (folder / "a folder").string();
  const auto status = [](const char* state, const std::string& extra) {
    return R"([{"status":")" + std::string(state) +
           R"(","totalLength":"1","completedLength":"1","downloadSpeed":"0")" + extra + "}]";
  };
  const auto files = [](const std::string& path) { return R"(,"files":[{"path":")" + path + R"("}])"; };
  std::vector<std::string> bodies;
  std::vector<std::string> answers = {
      // The states: a metalink done (its file next), three files done, one under way.
      "[" + status("complete", R"(,"followedBy":["00000000000000b1"])") + "," + status("complete", "") + "," +
          status("complete", "") + "," + status("complete", "") + "," + status("active", "") + "]",
      // Then the files of the three done.
      "[" + status("complete", files(here)) + "," + status("complete", files(gone)) + "," +
          status("complete", files(dir)) + "]",
  };
  const HttpPost post = [&](const std::string&, const std::string& body) {
    bodies.push_back(body);
    const std::string result = answers[std::min(bodies.size(), answers.size()) - 1];
    return Ok(R"({"jsonrpc":"2.0","id":"q","result":)" + result + "}");
  };
  const std::vector<std::string> gids = {"00000000000000a1", "00000000000000a2", "00000000000000a3",
                                         "00000000000000a4", "00000000000000a5"};
  for (const char* rpc : {"http://127.0.0.1:6800/jsonrpc", "http://aria2.example:6800/jsonrpc"}) {
    bodies.clear();
    const StatusAnswer answer = Aria2Client({rpc, "", ""}, post).Follow(gids);
    ASSERT_EQ(answer.state, RpcState::Answered) << rpc;
    ASSERT_EQ(answer.each.size(), 5u);
    EXPECT_EQ(answer.each[0].followedBy, "00000000000000b1");
    EXPECT_EQ(answer.each[1].state, State::Complete);
    EXPECT_EQ(answer.each[1].path, here);
    const bool local = std::string(rpc).find("127.0.0.1") != std::string::npos;
    // On this computer, aria2's word against the disk; elsewhere its word alone.
    for (const std::size_t i : {std::size_t{2}, std::size_t{3}}) {
      EXPECT_EQ(answer.each[i].state, local ? State::Error : State::Complete) << rpc << " " << i;
    }
    if (local) {
      EXPECT_NE(answer.each[2].error.find("no file is at " + gone), std::string::npos);
    }
    EXPECT_EQ(answer.each[4].state, State::Active);
    // Two requests: the states of all, then the files of the three done alone.
    ASSERT_EQ(bodies.size(), 2u);
    const json second = json::parse(bodies[1]);
    ASSERT_EQ(second["params"][0].size(), 3u);
    EXPECT_EQ(second["params"][0][0]["params"][0], "00000000000000a2");
    EXPECT_EQ(json::parse(bodies[0])["params"][0][0]["params"][1].size(), 7u);  // no files asked
  }
  // The window's row follows the metalink's file under its GID.
  HandedLinks links;
  links.Add(Thunder("http://a.example/x.metalink"));
  links.Answer({0}, {RpcState::Answered, {{"00000000000000a1", ""}}, 200}, {});
  DownloadStatus led{State::Complete, 1, 1, 0, "", "", ""};
  led.followedBy = "00000000000000b1";
  links.Followed({0}, {RpcState::Answered, {led}, 200});
  EXPECT_EQ(links.rows()[0].gid, "00000000000000b1");
  EXPECT_EQ(links.Following(), std::vector<std::size_t>{0});  // not done: its file is not yet
  links.Followed({0}, {RpcState::Answered, {{State::Error, 0, 0, 0, "Resource not found", "", "", 3}}, 200});
  EXPECT_EQ(handover::TextsOf(links, 0).notes, "failed: the file is not on the server");
  fs::remove_all(folder);
}

// 重试 on a row's menu: a failed row, or a list's failed tasks; never a row
// aria2 has (under way, done) nor one not sent yet.
TEST(RowTexts, RetrySendsWhatFailedAlone) {
  using State = DownloadStatus::State;
  HandedLinks links;
  links.Add(R"(thunderx://{"taskGroupName":"剧集","tasks":[{"url":"http://b.example/1.mp4"},)"
            R"({"url":"http://b.example/2.mp4"},{"url":"http://b.example/3.mp4"}]})");
  links.Add(Thunder("http://a.example/x.zip"));
  ASSERT_EQ(links.rows().size(), 5u);  // the list, its three tasks, the link
  EXPECT_TRUE(handover::RetryRows(links, 0).empty());  // nothing sent yet
  links.Answer({1, 2, 3}, {RpcState::Answered, {{"00000000000000a1", ""}, {"00000000000000a2", ""}, {"", "No URI"}}, 200},
               {});
  links.Followed({1, 2}, {RpcState::Answered,
                          {{State::Complete, 1, 1, 0, "", "", ""}, {State::Error, 0, 0, 0, "Not Found", "", "", 3}}, 200});
  EXPECT_EQ(handover::RetryRows(links, 0), (std::vector<std::size_t>{2, 3}));  // the failed one, the refused one
  EXPECT_TRUE(handover::RetryRows(links, 1).empty());                         // done
  EXPECT_EQ(handover::RetryRows(links, 2), std::vector<std::size_t>{2});
  EXPECT_TRUE(handover::RetryRows(links, 4).empty());  // not sent yet
}

// Why aria2 stopped a download, in the user's words for its common codes;
// its own words kept in the tip. A code it gives no word for keeps aria2's.
TEST(RowTexts, AriasReasonsInTheUsersWords) {
  using State = DownloadStatus::State;
  const struct {
    unsigned code;
    const char *error, *notes, *tip;
  } cases[] = {
      {3, "Resource not found", "failed: the file is not on the server", "aria2: Resource not found"},
      {9, "No space left on device", "failed: not enough room on the disk", "aria2: No space left on device"},
      {24, "Authorization failed.", "failed: the server refused: logging in failed", "aria2: Authorization failed."},
      {1, "Something odd", "failed: Something odd", ""},  // unknown error: aria2's words
      {0, "", "failed", ""},
  };
  for (const auto& c : cases) {
    HandedLinks links;
    links.Add(Thunder("http://a.example/1.zip"));
    links.Answer({0}, {RpcState::Answered, {{"2089b05ecca3d829", ""}}, 200}, {});
    links.Followed({0}, {RpcState::Answered, {{State::Error, 0, 0, 0, c.error, "", "", c.code}}, 200});
    const handover::RowTexts texts = handover::TextsOf(links, 0);
    EXPECT_EQ(texts.notes, c.notes) << c.code;
    EXPECT_NE(texts.tip.find(c.tip), std::string::npos) << c.code << ": " << texts.tip;
    EXPECT_EQ(texts.tone, handover::RowTexts::Tone::Bad) << c.code;
  }
}

TEST(RowTexts, SettingsAsTheFieldsGiveThem) {
  const Aria2Settings kept{"http://127.0.0.1:6800/jsonrpc", "kept-secret", "/dl"};
  const struct {
    const char *rpc, *secret, *dir;
    Aria2Settings given;
  } cases[] = {
      {" http://h:6800/jsonrpc\t", "", " /srv/下载 ", {"http://h:6800/jsonrpc", "kept-secret", "/srv/下载"}},
      {"http://h/jsonrpc", " new secret ", "", {"http://h/jsonrpc", " new secret ", ""}},  // a secret as typed
      // A manager's aria2, accepted after the question, never gets the secret kept for another.
      {ManagersRpc, "", "", {ManagersRpc, "", ""}},
  };
  for (const auto& c : cases) {
    const Aria2Settings given = handover::SettingsGiven(c.rpc, c.secret, c.dir, kept);
    EXPECT_EQ(given.rpc, c.given.rpc);
    EXPECT_EQ(given.secret, c.given.secret);
    EXPECT_EQ(given.dir, c.given.dir);
  }
}

TEST(RowTexts, EnterIsHeldJustAfterSendableRowsArrive) {
  HandedLinks links;
  EXPECT_FALSE(handover::HoldsEnter(links));  // nothing has arrived
  links.Add("thunder://!!!");
  EXPECT_FALSE(handover::HoldsEnter(links));  // nothing that could be sent
  links.Add(Thunder("http://a.example/1.zip"));
  EXPECT_TRUE(handover::HoldsEnter(links));
}

TEST(RowTexts, WhatASendSays) {
  const Aria2Settings given{"http://me:pa55@127.0.0.1:6800/jsonrpc", "s3cret", ""};
  const struct {
    SendAnswer answer;
    const char* says;        // a part of it
    bool startCommand;       // and the command that starts aria2
  } cases[] = {
      {{RpcState::Answered, {{"2089b05ecca3d829", ""}, {"", "No URI"}}, 200}, "aria2 queued 1 of 2.", false},
      {{RpcState::Unreachable, {}, 0}, "nothing answers at http://127.0.0.1:6800/jsonrpc", true},
      {{RpcState::TimedOut, {}, 0}, "did not answer within 5 seconds", false},
      {{RpcState::HttpStatus, {}, 302}, "HTTP status 302", false},
      {{RpcState::TooLarge, {}, 200}, "larger than any of aria2's", false},
      {{RpcState::TlsFailed, {}, 0}, "No secure connection", false},
      {{RpcState::Unauthorized, {}, 400}, "Wrong secret", false},
  };
  for (const auto& c : cases) {
    const std::string said = handover::SendSummary(c.answer, given);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.find(downloader::StartCommand()) != std::string::npos, c.startCommand) << said;
    EXPECT_EQ(said.find("pa55"), std::string::npos) << said;
    EXPECT_EQ(said.find("s3cret"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace quenlow::downloader
