// What the desktop says, asked without a shell: the first line a program of
// the desktop's writes (xdg-user-dir, xdg-mime), and whether a program is
// set up for a scheme of address.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow::downloader {

#ifndef _WIN32
// Starts `arguments` (the first an absolute program) in a session of its
// own, its streams on /dev/null, with no shell and no signal blocked: it
// runs on when the window or the terminal goes. Its process, or 0 with `why`.
long SpawnDetached(std::vector<std::string> arguments, std::string& why);

// How long the desktop's program has to answer.
inline constexpr std::chrono::milliseconds kDesktopQueryTime{3000};
// The first line that the program `command[0]` (found in PATH's absolute
// folders) writes to
// standard output when run with the rest as its arguments, with no shell;
// empty where it cannot be run, fails, or has not ended within
// kDesktopQueryTime (it is stopped then).
std::string FirstLineOf(std::vector<std::string> command);
#endif

// Whether `address` is an ed2k: one (aria2 does not download those).
bool IsEd2k(std::string_view address);
// Whether the desktop has a program for ed2k:// addresses (Linux: the
// default of x-scheme-handler/ed2k; Windows: the scheme's open command).
bool Ed2kProgramFound();

// `address` handed to the desktop's ed2k program, with no shell between.
// Linux: its desktop entry (the default of x-scheme-handler/ed2k) is run as
// the desktop runs one, its Exec with the address for %u:
// xdg-open reads "ed2k:" (a digit in the scheme) as a file's name.
// Windows: the scheme's open command, through the shell.
struct HandedToProgram {
  bool started = false;
  std::string program;  // the entry's Name (or its file), where one was found
  std::string why;      // not started: why (English, the system's words)
};
HandedToProgram HandToEd2kProgram(const std::string& address);

#ifndef _WIN32
// The command line an entry's Exec value gives for `address` (its field
// codes replaced, the address at the end where it has none); empty where it
// cannot be read. `name`, `icon` and `file` fill %c, %i and %k.
std::vector<std::string> ExecArguments(std::string_view exec, const std::string& address, const std::string& name,
                                       const std::string& icon, const std::string& file);
#endif

}  // namespace quenlow::downloader
