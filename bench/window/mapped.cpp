// mapped TITLE PROGRAM [ARG]...: starts PROGRAM and waits, without polling,
// until a top-level window titled TITLE is mapped on $DISPLAY (no window
// manager: the map itself is seen). Prints the seconds that took, the
// program's pid, and the CPU seconds its threads had used by then (less
// noisy on a busy machine), and leaves the program running. Exit status 1
// after 60 s (a program under valgrind takes a while).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// CPU time of all of the process's threads so far, from the scheduler's
// nanosecond counts.
double CpuSeconds(pid_t pid) {
  double total = 0;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream stat(task.path() / "schedstat");
    unsigned long long nanoseconds = 0;
    if (stat >> nanoseconds) total += static_cast<double>(nanoseconds) / 1e9;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: mapped TITLE PROGRAM [ARG]...\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("mapped: no display\n", stderr);
    return 2;
  }
  // Listening before the program starts, so no map can be missed.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  const auto deadline = start + std::chrono::seconds(60);
  pollfd watched{ConnectionNumber(display), POLLIN, 0};
  while (std::chrono::steady_clock::now() < deadline) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify) continue;
      char* name = nullptr;
      const bool titled = XFetchName(display, event.xmap.window, &name) != 0 && name != nullptr &&
                          std::strcmp(name, argv[1]) == 0;
      if (name != nullptr) XFree(name);
      if (!titled) continue;
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      std::printf("%.4f %d %.4f\n", took.count(), static_cast<int>(pid), CpuSeconds(pid));
      return 0;
    }
    poll(&watched, 1, 100);
  }
  std::fprintf(stderr, "mapped: no window titled %s\n", argv[1]);
  return 1;
}
