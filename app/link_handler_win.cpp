// The per-user registration of quenlow.exe as the handler of flashget: links,
// under HKEY_CURRENT_USER only: no administrator rights, nothing machine-wide.
#include <windows.h>

#include <string>

#include "app/link_handler.h"
#include "app/program_path_win.h"
#include "platform/vcl.h"

namespace quenlow {
namespace {

constexpr wchar_t kClassKey[] = L"Software\\Classes\\flashget";
constexpr wchar_t kCommandKey[] = L"Software\\Classes\\flashget\\shell\\open\\command";


std::wstring OpenCommand() { return L"\"" + ProgramPath() + L"\" \"%1\""; }

bool SetString(const wchar_t* subkey, const wchar_t* name, const std::wstring& value) {
  return RegSetKeyValueW(HKEY_CURRENT_USER, subkey, name, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// The default value of the open command, or nothing when there is none.
bool ReadCommand(std::wstring& command) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kCommandKey, nullptr, RRF_RT_REG_SZ, nullptr, nullptr,
                   &size) != ERROR_SUCCESS) {
    return false;
  }
  command.assign(size / sizeof(wchar_t) + 1, L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, kCommandKey, nullptr, RRF_RT_REG_SZ, nullptr,
                   command.data(), &size) != ERROR_SUCCESS) {
    return false;
  }
  command.resize(wcslen(command.c_str()));
  return true;
}

int Say(const char* text, int status) {
  platform::ShowMessage(text, platform::Utf8CodePage);
  return status;
}

}  // namespace

bool HasRegistrationOptions() { return true; }

int RegisterLinkHandler() {
  const std::wstring program = ProgramPath();
  const bool written =
      SetString(kClassKey, nullptr, L"URL:Flashget Protocol") &&
      SetString(kClassKey, L"URL Protocol", L"") &&
      SetString((std::wstring(kClassKey) + L"\\DefaultIcon").c_str(), nullptr, program + L",0") &&
      SetString(kCommandKey, nullptr, OpenCommand());
  if (!written) return Say("无法写入注册表，未能将 Quenlow 设为 flashget: 链接的处理程序。", 1);
  return Say("已将 Quenlow 设为当前用户的 flashget: 链接处理程序。", 0);
}

int UnregisterLinkHandler() {
  std::wstring command;
  if (!ReadCommand(command)) return Say("flashget: 链接没有由 Quenlow 处理，无需取消。", 0);
  // Another program's registration is not ours to remove.
  if (CompareStringOrdinal(command.c_str(), static_cast<int>(command.size()), OpenCommand().c_str(),
                           -1, TRUE) != CSTR_EQUAL) {
    return Say("flashget: 链接由其他程序处理，未作更改。", 1);
  }
  if (RegDeleteTreeW(HKEY_CURRENT_USER, kClassKey) != ERROR_SUCCESS) {
    return Say("无法修改注册表，未能取消 flashget: 链接的处理程序。", 1);
  }
  return Say("已取消 Quenlow 对 flashget: 链接的处理。", 0);
}

}  // namespace quenlow
