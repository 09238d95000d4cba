// The running program's own path, as Windows' registry keys for a link
// handler name it; for the window's and the hand-over's registration alike.
#pragma once

#include <windows.h>

#include <string>

namespace quenlow {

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

}  // namespace quenlow
