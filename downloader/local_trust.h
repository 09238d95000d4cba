// What lies on this machine and was not made by Quenlow for this user is
// checked before it is trusted: who listens on a loopback port before a
// secret or a link goes there, whose files lie in the state folder before
// aria2 reads them, whose program is run, and which folders a download
// name or a configuration line may hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow::downloader {

// Who listens for TCP connections on `port` (on any local address, so
// whatever answers at 127.0.0.1:port is among them).
enum class Listener {
  Ours,    // every listener is this user's (and, where `pid` is given, that process's)
  Others,  // some listener is another user's, or another process's
  None,    // nothing listens there
};
// Linux: the sockets' owners in /proc/net/tcp and tcp6, and the inodes among
// the process's descriptors; Windows: the listeners' processes, and for
// `pid` 0 the user those run as (a listener it names no process for does
// not count).
Listener ListenerAt(unsigned port, long pid = 0);

// Whether `pid` is an aria2c that runs as this user.
bool IsUsersAria2c(long pid);

// Whether `path` names a program this user may run without another user
// choosing what it is: after its links, a regular file owned by the user or
// root, and every folder above it too, none writable by other users (a
// shared group of the user's own aside; a sticky folder such as /tmp, where
// others cannot replace what is not theirs). `why` says what is wrong.
bool IsTrustedProgram(const std::string& path, std::string* why = nullptr);

#ifndef _WIN32
// The absolute folders of a list such as PATH or XDG_DATA_DIRS, in order
// (an empty or relative entry is whatever folder a program runs in).
std::vector<std::string_view> AbsoluteFolders(std::string_view list);
#endif

// A program found on PATH by `name` ("aria2c", on Windows "aria2c.exe"),
// from absolute entries only (an empty or relative entry is whatever folder
// the program runs in, which Windows' own search also looks in first);
// empty where none is.
std::string FindOnPath(std::string_view name);

// This process's PATH without empty or relative entries, so that whatever
// it starts (the desktop's scripts, and theirs) looks only where the user
// or the system put programs. Linux; nothing elsewhere.
void KeepAbsoluteSearchPath();

// Moves aside what in `folder` another user could have put there or
// changed (anything that is no regular file of this user's, or that others
// may write), before a program reads the folder: each renamed to its name
// with ".untrusted" (and a number where that is taken), its name added to
// `moved`. False where the folder cannot be read or something could not be
// moved. Linux only (elsewhere the user's own profile folder holds it).
bool MoveAsideUntrusted(const std::string& folder, std::vector<std::string>& moved);

// Whether `path` begins with the folder `dir`, '/' and '\\' alike (aria2 on
// Windows says C:/Users/… of the folder it was sent as C:\Users\…).
bool StartsWithFolder(std::string_view path, std::string_view dir);

// Whether `folder` (below `base`, as FolderBelow gives it) is a folder on
// disk reached from `base` through folders alone: no link, no file, no
// mount point's junction on the way (`base` itself may be a link: the
// user's Downloads often is).
bool IsPlainFolderBelow(const std::string& base, const std::string& folder);

// Whether an RPC address is on this computer (127.0.0.0/8, localhost,
// [::1]), where aria2's paths are this computer's.
bool IsLoopback(const std::string& rpc);
// Whether a regular file is at `path` (after links). On Windows a path
// that names no drive or share is no path of this computer's: not judged.
bool IsRegularFile(const std::string& path);

// `bytes` random bytes from the system's generator, as hex (a secret, a
// GID); empty where it gives none.
std::string RandomHex(std::size_t bytes);

// Whether `text` holds a control character (a line break would start a
// line of its own in a configuration file or a session).
bool HasControlCharacter(std::string_view text);

}  // namespace quenlow::downloader
