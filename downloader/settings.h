// aria2's settings, kept per user: on Linux in the XDG config folder
// (quenlow/aria2.json, readable by the user alone), on Windows in the user's
// AppData (Quenlow\aria2.json, the secret sealed to the user by DPAPI).
#pragma once

#include <filesystem>
#include <string>

#include "downloader/aria2_rpc.h"

namespace quenlow::downloader {

// Where the settings are kept for this user.
std::filesystem::path SettingsFile();

// A path as UTF-8 text, to be said.
std::string PathText(const std::filesystem::path& path);

// The settings in `file`; the defaults where it does not exist. `error`, when
// given, says why a file that exists could not be read (the defaults are
// returned then too).
Aria2Settings LoadSettings(const std::filesystem::path& file, std::string* error = nullptr);

// Writes `settings` to `file` whole (a new file renamed over the old, so a
// crash leaves one or the other), its folder made where missing. On Linux
// the file is made with mode 0600 and its folder 0700 before anything is
// written. Returns an error text, or empty.
std::string SaveSettings(const std::filesystem::path& file, const Aria2Settings& settings);

// The secret in `file`: its first line, without the line break. `error`
// says why it could not be read.
std::string ReadSecretFile(const std::filesystem::path& file, std::string* error);

}  // namespace quenlow::downloader
