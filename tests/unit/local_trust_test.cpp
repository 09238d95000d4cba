// What another user on the machine can put in Quenlow's way: a listener at a
// port Quenlow would send a secret to, files in its state folder, a program
// it would run, a folder in PATH. The cases that need a second user run as
// root (./test does) and are skipped otherwise.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "downloader/aria2_rpc.h"
#include "downloader/local_trust.h"
#include "downloader/own_aria2.h"

namespace quenlow::downloader {
namespace {

namespace fs = std::filesystem;

// The nobody user, as the second user on the machine.
constexpr uid_t kStranger = 65534;

#define NEEDS_ROOT()                                                                  \
  do {                                                                                \
    if (::geteuid() != 0) GTEST_SKIP() << "a second user is played by root alone"; \
  } while (0)

// A socket listening on 127.0.0.1 at `port` (0: any free one), or -1.
int Listen(unsigned port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 4) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

unsigned PortOf(int s) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// A child process that listens at `port` as `uid`, until it is stopped.
class ListenerProcess {
 public:
  ListenerProcess(uid_t uid, unsigned port) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(1);
      const int s = Listen(port);
      const char said = s >= 0 ? 'y' : 'n';
      if (::write(ready[1], &said, 1) != 1 || s < 0) ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char said = 'n';
    listening_ = pid_ > 0 && ::read(ready[0], &said, 1) == 1 && said == 'y';
    ::close(ready[0]);
  }
  ~ListenerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool listening() const { return listening_; }

 private:
  pid_t pid_ = -1;
  bool listening_ = false;
};

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quenlow-trust-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(folder_); }
  // A file of `bytes` at `path`, with `mode`.
  static void Write(const fs::path& path, const std::string& bytes, mode_t mode) {
    std::ofstream(path) << bytes;
    ::chmod(path.c_str(), mode);
  }
  fs::path folder_;
};

TEST(LocalTrust, WhoListens) {
  const int own = Listen(0);
  ASSERT_GE(own, 0);
  const unsigned port = PortOf(own);
  EXPECT_EQ(ListenerAt(port), Listener::Ours);
  EXPECT_EQ(ListenerAt(port, getpid()), Listener::Ours);
  // This user's, but not the process the state names: not Quenlow's own.
  EXPECT_EQ(ListenerAt(port, getppid()), Listener::Others);
  ::close(own);
  EXPECT_EQ(ListenerAt(port), Listener::None);
}

TEST(LocalTrust, AnotherUsersListenerIsNoneOfOurs) {
  NEEDS_ROOT();
  const int probe = Listen(0);
  ASSERT_GE(probe, 0);
  const unsigned port = PortOf(probe);
  ::close(probe);
  const ListenerProcess stranger(kStranger, port);
  ASSERT_TRUE(stranger.listening());
  EXPECT_EQ(ListenerAt(port), Listener::Others);
  EXPECT_EQ(ListenerAt(port, getpid()), Listener::Others);
}

// A download manager's port is taken by whoever comes first: another user's
// listener there is not offered, and is sent nothing, secret or link.
TEST(LocalTrust, AStrangerAtTheManagersPortGetsNothing) {
  NEEDS_ROOT();
  const ListenerProcess stranger(kStranger, 16800);
  if (!stranger.listening()) GTEST_SKIP() << "something listens at 16800 on this machine";
  EXPECT_FALSE(ManagersAria2Answers());
  std::vector<std::string> bodies;
  const HttpPost post = [&](const std::string&, const std::string& body) {
    bodies.push_back(body);
    return HttpAnswer{HttpAnswer::Outcome::Answered, 200, R"({"jsonrpc":"2.0","id":"q","result":[["2089b05ecca3d829"]]})"};
  };
  const SendAnswer sent =
      Aria2Client({ManagersRpc, "the settings' secret", ""}, post).Send({{"http://a.example/1", "", ""}});
  EXPECT_EQ(sent.state, RpcState::Stranger);
  EXPECT_TRUE(bodies.empty());
  // Another address is not the manager's: sent as before.
  EXPECT_EQ(Aria2Client({"http://127.0.0.1:6800/jsonrpc", "", ""}, post).Send({{"http://a.example/1", "", ""}}).state,
            RpcState::Answered);
}

TEST_F(Folder, ProgramsAnotherUserCouldChooseAreNotRun) {
  const std::string script = "#!/bin/sh\n";
  fs::create_directories(folder_ / "own");
  fs::permissions(folder_ / "own", fs::perms::owner_all);
  Write(folder_ / "own" / "aria2c", script, 0755);
  fs::create_directories(folder_ / "open");
  ::chmod((folder_ / "open").c_str(), 0777);
  Write(folder_ / "open" / "aria2c", script, 0755);
  fs::create_directories(folder_ / "sticky");
  ::chmod((folder_ / "sticky").c_str(), 01777);
  Write(folder_ / "sticky" / "aria2c", script, 0755);
  Write(folder_ / "own" / "writable", script, 0757);
  fs::create_symlink(folder_ / "open" / "aria2c", folder_ / "own" / "link");
  struct Case {
    std::string path;
    bool trusted;
  };
  std::vector<Case> cases = {
      {(folder_ / "own" / "aria2c").string(), true},
      {(folder_ / "sticky" / "aria2c").string(), true},  // others cannot replace it there
      {(folder_ / "open" / "aria2c").string(), false},   // a folder anybody may write
      {(folder_ / "own" / "writable").string(), false},  // a program anybody may write
      {(folder_ / "own" / "link").string(), false},      // to one in such a folder
      {(folder_ / "own").string(), false},               // a folder
      {"own/aria2c", false},                             // not absolute
      {(folder_ / "own" / "missing").string(), false},
  };
  if (::geteuid() == 0) {
    // Another user's program, even in a sticky folder (/tmp).
    Write(folder_ / "sticky" / "theirs", script, 0755);
    ASSERT_EQ(::chown((folder_ / "sticky" / "theirs").c_str(), kStranger, kStranger), 0);
    cases.push_back({(folder_ / "sticky" / "theirs").string(), false});
  }
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(IsTrustedProgram(c.path, &why), c.trusted) << c.path << ": " << why;
    EXPECT_EQ(why.empty(), c.trusted) << c.path;
  }
}

// What another user put in a state folder that was left open (a session
// naming where aria2 writes) is moved aside before aria2 reads the folder;
// this user's own files stay.
TEST_F(Folder, WhatAnotherUserPutInTheStateFolderIsMovedAside) {
  Write(folder_ / "aria2.conf", "own\n", 0600);
  Write(folder_ / "open.session", "own, but anybody may write it\n", 0666);
  Write(folder_ / "aria2.lock.untrusted", "moved aside before\n", 0666);
  fs::create_symlink("/etc/passwd", folder_ / "linked");
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  std::vector<std::string> expected = {"fifo", "linked", "open.session"};
  if (::geteuid() == 0) {
    Write(folder_ / "aria2.session", "http://x/pwn\n dir=/root/.config/autostart\n out=pwn.desktop\n", 0644);
    ASSERT_EQ(::chown((folder_ / "aria2.session").c_str(), kStranger, kStranger), 0);
    expected.push_back("aria2.session");
  }
  std::vector<std::string> moved;
  EXPECT_TRUE(MoveAsideUntrusted(folder_.string(), moved));
  std::sort(moved.begin(), moved.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(moved, expected);
  for (const std::string& name : expected) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / name))) << name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder_ / (name + ".untrusted")))) << name;
  }
  EXPECT_TRUE(fs::exists(folder_ / "aria2.conf"));
  EXPECT_TRUE(fs::exists(folder_ / "aria2.lock.untrusted"));
  // Again: nothing more to move.
  moved.clear();
  EXPECT_TRUE(MoveAsideUntrusted(folder_.string(), moved));
  EXPECT_TRUE(moved.empty());
}

// An empty or relative entry in PATH is the folder a program runs in, where
// anybody may have put an xdg-open: programs are looked for elsewhere.
TEST_F(Folder, ProgramsAreFoundInAbsoluteFoldersOfPathAlone) {
  const char* old = std::getenv("PATH");
  const std::string kept = old != nullptr ? old : "";
  const fs::path cwd = fs::current_path();
  fs::create_directories(folder_ / "bin");
  const std::string recorder = "#!/bin/sh\necho ran >> " + (folder_ / "ran").string() + "\necho /tmp/planted\n";
  Write(folder_ / "xdg-user-dir", recorder, 0755);
  Write(folder_ / "bin" / "tool", "#!/bin/sh\n", 0755);
  Write(folder_ / "tool", "#!/bin/sh\n", 0755);
  fs::current_path(folder_);
  const struct {
    std::string path, found, kept;
  } cases[] = {
      {".:" + (folder_ / "bin").string(), (folder_ / "bin" / "tool").string(), (folder_ / "bin").string()},
      {":bin:" + (folder_ / "bin").string() + ":", (folder_ / "bin" / "tool").string(), (folder_ / "bin").string()},
      {".", "", "/usr/bin:/bin"},
  };
  for (const auto& c : cases) {
    ::setenv("PATH", c.path.c_str(), 1);
    EXPECT_EQ(FindOnPath("tool"), c.found) << c.path;
    KeepAbsoluteSearchPath();
    EXPECT_EQ(std::string(std::getenv("PATH")), c.kept) << c.path;
  }
  // The download folder is asked of the desktop's xdg-user-dir, not of one
  // in the current folder.
  ::setenv("PATH", (".:" + kept).c_str(), 1);
  EXPECT_NE(DownloadFolder(), "/tmp/planted");
  EXPECT_FALSE(fs::exists(folder_ / "ran"));
  fs::current_path(cwd);
  ::setenv("PATH", kept.c_str(), 1);
}

TEST_F(Folder, AnAria2cOfThisUsersIsToldFromOthers) {
  // A copy of sleep named aria2c runs as this user; sleep itself does not count.
  fs::copy_file("/bin/sleep", folder_ / "aria2c");
  ::chmod((folder_ / "aria2c").c_str(), 0755);
  const auto start = [](const std::string& program, uid_t uid) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (uid != ::geteuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(1);
      ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
      ::_exit(1);
    }
    return pid;
  };
  const auto named = [](pid_t pid) {
    for (int i = 0; i < 200; ++i) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name != "quenlow_unit_te" && !name.empty()) return;
      ::usleep(10000);
    }
  };
  const pid_t aria2c = start((folder_ / "aria2c").string(), ::geteuid());
  const pid_t sleeper = start("/bin/sleep", ::geteuid());
  named(aria2c);
  named(sleeper);
  EXPECT_TRUE(IsUsersAria2c(aria2c));
  EXPECT_FALSE(IsUsersAria2c(sleeper));
  ::kill(aria2c, SIGKILL);
  ::kill(sleeper, SIGKILL);
  // Ended and not yet reaped: no aria2 that runs.
  for (int i = 0; i < 200 && ::kill(aria2c, 0) == 0; ++i) {
    std::ifstream stat("/proc/" + std::to_string(aria2c) + "/stat");
    std::string line;
    std::getline(stat, line);
    if (line.find(") Z") != std::string::npos) break;
    ::usleep(10000);
  }
  EXPECT_FALSE(IsUsersAria2c(aria2c));
  ::waitpid(aria2c, nullptr, 0);
  ::waitpid(sleeper, nullptr, 0);
  if (::geteuid() == 0) {
    ::chmod(folder_.c_str(), 0755);
    const pid_t theirs = start((folder_ / "aria2c").string(), kStranger);
    named(theirs);
    EXPECT_FALSE(IsUsersAria2c(theirs));
    ::kill(theirs, SIGKILL);
    ::waitpid(theirs, nullptr, 0);
  }
}

}  // namespace
}  // namespace quenlow::downloader
