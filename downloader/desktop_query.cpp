/*
 * Asks the desktop which program takes ed2k addresses and hands it one, building argument vectors
 * itself on Linux so that no shell reads the address. There, HandToEd2kProgram gets an entry's id
 * from xdg-mime through FirstLineOf, FindEntry reads that entry's file, ExecArguments turns its
 * Exec into arguments, and SpawnDetached starts them. On Windows, the registry and ShellExecuteW
 * do the same work. Nothing is kept between calls, so each question starts the desktop's program
 * anew.
 */
#include "downloader/desktop_query.h"

#include "conversion/open_policy.h"
#ifdef _WIN32
#include "conversion/utf16_win.h"
#endif
#include "downloader/local_trust.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

// Declared outside the namespace so that it names the C library's variable; both spawns pass it
// on, so the programs inherit this process's environment.
extern char** environ;
#endif

namespace quenlow::downloader {

#ifndef _WIN32
// `arguments` must not be empty, and its first must be a path, since posix_spawn does not search
// PATH. The process returned is the caller's to reap with waitpid.
long SpawnDetached(std::vector<std::string> arguments, std::string& why) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (const int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // The new session keeps a terminal's hangup from reaching the program. The signal mask is
  // otherwise inherited, so signals blocked in the calling thread would stay blocked there.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  std::vector<char*> argv;
  // The pointers lead into the strings of `arguments`, which must stay unchanged until posix_spawn
  // returns.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, arguments[0].c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself, so errno is not read here.
  if (error != 0) {
    why = arguments[0] + ": " + std::strerror(error);
    return 0;
  }
  return static_cast<long>(pid);
}

// Reads the program's standard output through a pipe until it ends, the deadline passes or the
// size limit is reached. Only the first case, with exit status 0, gives an answer. Blocks the
// caller meanwhile.
std::string FirstLineOf(std::vector<std::string> command) {
  int pipeFds[2];
  std::string said;
  // O_CLOEXEC keeps both ends out of any program started meanwhile; the copy that dup2 makes as
  // the child's descriptor 1 does not carry the flag.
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
  // The write end is closed here before reading, because end of file comes only when no process
  // holds one: with ours open, the loop would run to the deadline.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // A desktop's script that hangs must not hang the window: what it has
  // not said within the deadline it does not say, and it is stopped.
  const auto deadline = std::chrono::steady_clock::now() + kDesktopQueryTime;
  char chunk[4096];
  bool whole = false;
  // Output that reaches 65536 bytes ends the loop with `whole` still false, so it is thrown away
  // and the program killed.
  while (started && said.size() < 65536) {
    // Worked out anew each round, so a program that writes a little at a time, or an interrupted
    // poll, cannot extend the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{pipeFds[0], POLLIN, 0};
    // A negative timeout would make poll wait forever, so once no time is left it is not called
    // and 0 counts as timed out.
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
    // Killed first, so that the waitpid that follows does not wait for a program that hangs; the
    // wait is still needed to leave no zombie.
    if (!whole) ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // A part of an answer could look like a valid shorter one, so nothing is kept unless all was
  // read and the program succeeded.
  if (!started || !whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) said.clear();
  // Without a line break find gives npos, and substr then takes the whole text.
  return said.substr(0, said.find('\n'));
}
#endif

bool IsEd2k(std::string_view address) {
  static constexpr std::string_view kEd2k[] = {"ed2k"};
  return HasSchemeOf(address, kEd2k);
}

// On Linux this runs xdg-mime and may block for about kDesktopQueryTime, so it is not a cheap test
// to repeat.
bool Ed2kProgramFound() {
#ifdef _WIN32
  HKEY key = nullptr;
  // Only whether the key can be opened is asked; the command in it is not read.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"ed2k\\shell\\open\\command", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
#else
  return !FirstLineOf({"xdg-mime", "query", "default", "x-scheme-handler/ed2k"}).empty();
#endif
}

#ifndef _WIN32
namespace {

// A string value of a desktop entry with its escapes read (\s \n \t \r \\).
std::string Unescaped(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': text += ' '; break;
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case 'r': text += '\r'; break;
      case '\\': text += '\\'; break;
      // An unknown escape keeps its backslash, since Exec has a second layer of quoting: "\\$x" in
      // the file becomes "\$x" here, and ExecArguments then reads it as $x.
      default: text += '\\', text += value[i];
    }
  }
  return text;
}

struct DesktopEntry {
  std::string file, exec, name, icon;
};

// The [Desktop Entry] group's Exec, Name and Icon of the entry `id`, looked
// for where the desktop looks ($XDG_DATA_HOME, then $XDG_DATA_DIRS); an id
// with '-' may name a file in a folder ("kde-amule.desktop": kde/amule.desktop).
bool FindEntry(const std::string& id, DesktopEntry& entry) {
  // The id becomes part of a path, so one that could lead out of the applications folders is
  // refused; an empty one means xdg-mime named no entry.
  if (id.empty() || id.find('/') != std::string::npos || id.find("..") != std::string::npos) return false;
  std::vector<std::string> folders;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    folders.emplace_back(data);
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    folders.push_back(std::string(home) + "/.local/share");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  for (const std::string_view folder : AbsoluteFolders(dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share")) {
    folders.emplace_back(folder);
  }
  std::vector<std::string> names = {id};
  // Each further name replaces one dash of the original id: a-b-c.desktop also gives a/b-c.desktop
  // and a-b/c.desktop.
  for (std::size_t dash = id.find('-'); dash != std::string::npos; dash = id.find('-', dash + 1)) {
    std::string nested = id;
    nested[dash] = '/';
    names.push_back(nested);
  }
  // Folders are the outer loop, so the user's own entry wins over a system one under whichever of
  // the names it is found.
  for (const std::string& folder : folders) {
    for (const std::string& name : names) {
      const std::string file = folder + "/applications/" + name;
      struct stat info {};
      if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 65536) continue;
      std::ifstream in(file);
      std::string line;
      bool inEntry = false;
      entry = {file, {}, {}, {}};
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
          // Other groups, such as an entry's actions, may have an Exec and a Name of their own,
          // which must not replace these.
          inEntry = line == "[Desktop Entry]";
          continue;
        }
        // The first '=' divides the line, so a value may hold more of them. A translated key such
        // as Name[de] matches none of the keys below.
        const std::size_t equals = line.find('=');
        if (!inEntry || equals == std::string::npos) continue;
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        std::size_t from = equals + 1;
        while (from < line.size() && line[from] == ' ') ++from;
        const std::string value = Unescaped(std::string_view(line).substr(from));
        if (key == "Exec") entry.exec = value;
        if (key == "Name") entry.name = value;
        if (key == "Icon") entry.icon = value;
      }
      // The first file that fits settles the search: without an Exec the result is false, and
      // later folders are not tried.
      return !entry.exec.empty();
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> ExecArguments(std::string_view exec, const std::string& address, const std::string& name,
                                       const std::string& icon, const std::string& file) {
  // Split as desktop entries quote: a double-quoted argument may hold
  // blanks, and \" \` \$ \\ stand for the character.
  std::vector<std::pair<std::string, bool>> words;  // the text, and whether it was quoted
  // Exec is split into words before any code is replaced, so blanks or quotes in the address
  // cannot make further arguments. For example, prog --add=%u %i with the icon p gives prog,
  // --add=<address>, --icon and p.
  std::string word;
  bool inWord = false, quoted = false, wasQuoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '\\' && i + 1 < exec.size() && std::strchr("\"`$\\", exec[i + 1]) != nullptr) {
        word += exec[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.emplace_back(std::move(word), wasQuoted);
      word.clear();
      inWord = wasQuoted = false;
    } else if (c == '"') {
      // A quote starts a word even when nothing follows, so "" stays an empty argument; inside a
      // word it joins on, a"b c" giving ab c.
      quoted = inWord = wasQuoted = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return {};  // an open quote: no command line of its own
  if (inWord) words.emplace_back(std::move(word), wasQuoted);
  std::vector<std::string> arguments;
  bool placed = false;
  for (auto& [text, wasQuotedWord] : words) {
    // A field code alone in an argument may stand for several or none.
    if (!wasQuotedWord && (text == "%i" || text == "%U" || text == "%F")) {
      if (text == "%i" && !icon.empty()) arguments.insert(arguments.end(), {"--icon", icon});
      if (text != "%i") arguments.push_back(address), placed = true;
      continue;
    }
    std::string argument;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%' || i + 1 == text.size()) {
        argument += text[i];
        continue;
      }
      switch (text[++i]) {
        case '%': argument += '%'; break;
        case 'u':
        case 'f':
        case 'U':
        case 'F':
          argument += address;
          placed = true;
          break;
        case 'c': argument += name; break;
        case 'k': argument += file; break;
        default: break;  // deprecated or unknown: removed
      }
    }
    // A quoted empty argument was meant as one and stays.
    if (argument.empty() && !wasQuotedWord) continue;  // a code that stood for nothing
    arguments.push_back(std::move(argument));
  }
  if (arguments.empty()) return {};
  if (!placed) arguments.push_back(address);
  return arguments;
}
#endif

HandedToProgram HandToEd2kProgram(const std::string& address) {
  HandedToProgram handed;
#ifdef _WIN32
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", charset::Widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success as a value above 32; lower values are its error codes.
  handed.started = result > 32;
  if (!handed.started) handed.why = "the shell could not open it (error " + std::to_string(result) + ")";
  return handed;
#else
  const std::string id = FirstLineOf({"xdg-mime", "query", "default", "x-scheme-handler/ed2k"});
  DesktopEntry entry;
  if (!FindEntry(id, entry)) {
    handed.why = id.empty() ? "no ed2k program is set up on this desktop" : "its desktop entry " + id + " cannot be read";
    return handed;
  }
  // Set before the steps that may still fail, so the caller can name the program along with `why`.
  handed.program = entry.name.empty() ? id : entry.name;
  std::vector<std::string> arguments = ExecArguments(entry.exec, address, entry.name, entry.icon, entry.file);
  if (arguments.empty()) {
    handed.why = "its desktop entry's Exec cannot be read";
    return handed;
  }
  // A program by name from PATH's absolute folders, as every start here.
  const std::string program = arguments[0].find('/') == std::string::npos ? FindOnPath(arguments[0]) : arguments[0];
  // A relative path with a slash is refused too, as it would depend on the current folder.
  if (program.empty() || program[0] != '/') {
    handed.why = arguments[0] + " is not found";
    return handed;
  }
  arguments[0] = program;
  const long pid = SpawnDetached(std::move(arguments), handed.why);
  if (pid == 0) return handed;
  // It runs on its own; its end is reaped, not waited for.
  std::thread([pid] { ::waitpid(static_cast<pid_t>(pid), nullptr, 0); }).detach();
  // Says only that the process was created; how it ends is not reported to anyone.
  handed.started = true;
  return handed;
#endif
}

}  // namespace quenlow::downloader
