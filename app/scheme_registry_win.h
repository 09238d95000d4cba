// A program registered for the current user as the handler of a URL scheme:
// its keys under HKEY_CURRENT_USER\Software\Classes (no administrator, nothing
// machine-wide), written, read and recognised as this program's, for the
// window's flashget: and the hand-over's three schemes alike.
#pragma once

#include <windows.h>

#include <string>

namespace quenlow::registry {

// The running program's own path, as the keys name it.
inline std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// What opens a link of the scheme: this program, the link its one argument.
inline std::wstring OpenCommand() { return L"\"" + ProgramPath() + L"\" \"%1\""; }
inline std::wstring ClassKey(const wchar_t* scheme) { return std::wstring(L"Software\\Classes\\") + scheme; }
inline std::wstring CommandKey(const wchar_t* scheme) { return ClassKey(scheme) + L"\\shell\\open\\command"; }

inline bool SetString(const std::wstring& subkey, const wchar_t* name, const std::wstring& value) {
  return RegSetKeyValueW(HKEY_CURRENT_USER, subkey.c_str(), name, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// The default value of `subkey` under `root`, unexpanded; false when there is
// none.
inline bool ReadDefault(HKEY root, const std::wstring& subkey, std::wstring& value) {
  constexpr DWORD kTypes = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  DWORD size = 0;
  if (RegGetValueW(root, subkey.c_str(), nullptr, kTypes, nullptr, nullptr, &size) != ERROR_SUCCESS) return false;
  value.assign(size / sizeof(wchar_t) + 1, L'\0');
  if (RegGetValueW(root, subkey.c_str(), nullptr, kTypes, nullptr, value.data(), &size) != ERROR_SUCCESS) return false;
  value.resize(wcslen(value.c_str()));
  return true;
}

// Whether `command` opens links with this program (another program's
// registration is not ours to remove).
inline bool IsOurs(const std::wstring& command) {
  const std::wstring ours = OpenCommand();
  return CompareStringOrdinal(command.c_str(), static_cast<int>(command.size()), ours.c_str(),
                              static_cast<int>(ours.size()), TRUE) == CSTR_EQUAL;
}

// Makes this program the user's handler of `scheme`, described as
// `description` ("URL:… Protocol"), with its icon; false when a key could not
// be written.
inline bool WriteScheme(const wchar_t* scheme, const std::wstring& description) {
  const std::wstring key = ClassKey(scheme);
  return SetString(key, nullptr, description) && SetString(key, L"URL Protocol", L"") &&
         SetString(key + L"\\DefaultIcon", nullptr, ProgramPath() + L",0") &&
         SetString(CommandKey(scheme), nullptr, OpenCommand());
}

// Removes the user's keys of `scheme`, whatever they hold.
inline bool RemoveScheme(const wchar_t* scheme) {
  return RegDeleteTreeW(HKEY_CURRENT_USER, ClassKey(scheme).c_str()) == ERROR_SUCCESS;
}

}  // namespace quenlow::registry
