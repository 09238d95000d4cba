#include "downloader/desktop_query.h"

#include "conversion/open_policy.h"
#include "downloader/local_trust.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;
#endif

namespace quenlow::downloader {

#ifndef _WIN32
std::string FirstLineOf(std::vector<std::string> command) {
  int pipeFds[2];
  std::string said;
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return said;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& part : command) argv.push_back(part.data());
  argv.push_back(nullptr);
  // From the absolute folders of PATH alone: not one in the current folder.
  const std::string program = command.empty() ? std::string() : FindOnPath(command[0]);
  pid_t pid = 0;
  const bool started =
      !program.empty() && posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // A desktop's script that hangs must not hang the window: what it has
  // not said within the deadline it does not say, and it is stopped.
  const auto deadline = std::chrono::steady_clock::now() + kDesktopQueryTime;
  char chunk[4096];
  bool whole = false;
  while (started && said.size() < 65536) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{pipeFds[0], POLLIN, 0};
    const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      whole = n == 0;
      break;
    }
    said.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  if (started) {
    if (!whole) ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  if (!started || !whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) said.clear();
  return said.substr(0, said.find('\n'));
}
#endif

bool IsEd2k(std::string_view address) {
  static constexpr std::string_view kEd2k[] = {"ed2k"};
  return HasSchemeOf(address, kEd2k);
}

bool Ed2kProgramFound() {
#ifdef _WIN32
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"ed2k\\shell\\open\\command", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
#else
  return !FirstLineOf({"xdg-mime", "query", "default", "x-scheme-handler/ed2k"}).empty();
#endif
}

}  // namespace quenlow::downloader
