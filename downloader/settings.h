// aria2's settings, kept per user: on Linux in the XDG config folder
// (quenlow/aria2.json, readable by the user alone), on Windows in the user's
// AppData (Quenlow\aria2.json, the secret sealed to the user by DPAPI).
#pragma once

#include <cstddef>
#include <string>

#include "downloader/aria2_rpc.h"

namespace quenlow::downloader {

// Paths are UTF-8 (on Windows too), as the platform's file calls take them
// through it; no stream or filesystem library, which would be most of a
// small Windows program.

// Where the settings are kept for this user.
std::string SettingsFile();

// The settings in `file`; the defaults where it does not exist. `error`, when
// given, says why a file that exists could not be read (the defaults are
// returned then too).
Aria2Settings LoadSettings(const std::string& file, std::string* error = nullptr);

// Writes `settings` to `file` whole (a new file renamed over the old, so a
// crash leaves one or the other), its folder made where missing. On Linux
// the file is made with mode 0600 and its folder 0700 before anything is
// written. Returns an error text, or empty.
std::string SaveSettings(const std::string& file, const Aria2Settings& settings);

// This user's own files, kept as the settings are: read whole, at most
// `most` bytes of a regular file of this user's (`missing` tells that there
// is none); written whole, for the user alone. Empty, or an error text.
bool ReadOwnFile(const std::string& file, std::size_t most, std::string& bytes, std::string* error,
                 bool* missing = nullptr);
std::string WriteOwnFile(const std::string& file, const std::string& bytes);
// `folder` and those above it made where missing; the last one the user's
// own, for the user alone (0700). False where it cannot be, or is another's.
bool MakeOwnFolder(const std::string& folder);
#ifndef _WIN32
// The user's home: $HOME, else the password database's; empty where neither
// names an absolute folder.
std::string HomeFolder();
#endif

// The secret in `file`: its first line, without the line break. `error`
// says why it could not be read.
std::string ReadSecretFile(const std::string& file, std::string* error);

}  // namespace quenlow::downloader
