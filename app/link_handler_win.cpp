// The per-user registration of quenlow.exe as the handler of flashget: links,
// under HKEY_CURRENT_USER only: no administrator rights, nothing machine-wide.
#include <windows.h>

#include <string>

#include "app/link_handler.h"
#include "app/scheme_registry_win.h"
#include "platform/vcl.h"

namespace quenlow {
namespace {

constexpr wchar_t kScheme[] = L"flashget";

int Say(const char* text, int status) {
  platform::ShowMessage(text, platform::Utf8CodePage);
  return status;
}

}  // namespace

bool HasRegistrationOptions() { return true; }

int RegisterLinkHandler() {
  if (!registry::WriteScheme(kScheme, L"URL:Flashget Protocol")) {
    return Say("无法写入注册表，未能将 Quenlow 设为 flashget: 链接的处理程序。", 1);
  }
  return Say("已将 Quenlow 设为当前用户的 flashget: 链接处理程序。", 0);
}

int UnregisterLinkHandler() {
  std::wstring command;
  if (!registry::ReadDefault(HKEY_CURRENT_USER, registry::CommandKey(kScheme), command)) {
    return Say("flashget: 链接没有由 Quenlow 处理，无需取消。", 0);
  }
  // Another program's registration is not ours to remove.
  if (!registry::IsOurs(command)) return Say("flashget: 链接由其他程序处理，未作更改。", 1);
  if (!registry::RemoveScheme(kScheme)) return Say("无法修改注册表，未能取消 flashget: 链接的处理程序。", 1);
  return Say("已取消 Quenlow 对 flashget: 链接的处理。", 0);
}

}  // namespace quenlow
