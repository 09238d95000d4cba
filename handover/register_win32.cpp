#include "handover/register_win32.h"

#include <windows.h>

#include <string>

#include "app/program_path_win.h"
#include "downloader/utf16_win.h"
#include "messages/messages.h"

namespace quenlow::handover {
namespace {

using downloader::Utf8;
using downloader::Wide;

using messages::Text;

constexpr const wchar_t* kSchemes[] = {L"thunder", L"qqdl", L"thunderx"};




std::wstring OpenCommand() { return L"\"" + ProgramPath() + L"\" \"%1\""; }
std::wstring ClassKey(const wchar_t* scheme) { return std::wstring(L"Software\\Classes\\") + scheme; }
std::wstring CommandKey(const wchar_t* scheme) { return ClassKey(scheme) + L"\\shell\\open\\command"; }

bool SetString(const std::wstring& subkey, const wchar_t* name, const std::wstring& value) {
  return RegSetKeyValueW(HKEY_CURRENT_USER, subkey.c_str(), name, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// The default value of `subkey` under `root`; false when there is none.
bool ReadDefault(HKEY root, const std::wstring& subkey, std::wstring& value) {
  DWORD size = 0;
  if (RegGetValueW(root, subkey.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                   nullptr, &size) != ERROR_SUCCESS) {
    return false;
  }
  value.assign(size / sizeof(wchar_t) + 1, L'\0');
  if (RegGetValueW(root, subkey.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                   value.data(), &size) != ERROR_SUCCESS) {
    return false;
  }
  value.resize(wcslen(value.c_str()));
  return true;
}

bool Ours(const std::wstring& command) {
  const std::wstring ours = OpenCommand();
  return CompareStringOrdinal(command.c_str(), static_cast<int>(command.size()), ours.c_str(),
                              static_cast<int>(ours.size()), TRUE) == CSTR_EQUAL;
}

int Box(const std::string& text, UINT kind) {
  return MessageBoxW(nullptr, Wide(text).c_str(), L"Quenlow", kind | MB_SETFOREGROUND);
}

}  // namespace

int RegisterHandover() {
  const std::wstring program = ProgramPath();
  std::string said;
  bool failed = false;
  for (const wchar_t* scheme : kSchemes) {
    const std::string name = Utf8(scheme);
    // Whoever opens these links now, for this user or else for every user:
    // taken over only when the user says so.
    std::wstring current;
    const bool registered = ReadDefault(HKEY_CURRENT_USER, CommandKey(scheme), current) ||
                            ReadDefault(HKEY_CLASSES_ROOT, std::wstring(scheme) + L"\\shell\\open\\command", current);
    if (registered && !Ours(current)) {
      const Text question = Text::Format(
          N_("%s: links are opened by another program:\n%s\n\nOpen them with Quenlow instead, for this user?"),
          {Text::Verbatim(name), Text::Verbatim(Utf8(current))});
      if (Box(question.localized, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
        said += Text::Format(N_("%s: links stay with the other program."), {Text::Verbatim(name)}).localized + "\n";
        continue;
      }
    }
    const std::wstring key = ClassKey(scheme);
    const bool written = SetString(key, nullptr, L"URL:" + std::wstring(scheme) + L" Protocol") &&
                         SetString(key, L"URL Protocol", L"") &&
                         SetString(key + L"\\DefaultIcon", nullptr, program + L",0") &&
                         SetString(CommandKey(scheme), nullptr, OpenCommand());
    failed = failed || !written;
    said += Text::Format(written ? N_("%s: links now open in Quenlow for this user.")
                                 : N_("%s: the registry could not be written; nothing registered."),
                         {Text::Verbatim(name)})
                .localized +
            "\n";
  }
  Box(said, failed ? MB_ICONERROR : MB_ICONINFORMATION);
  return failed ? 1 : 0;
}

int UnregisterHandover() {
  std::string said;
  bool failed = false;
  for (const wchar_t* scheme : kSchemes) {
    const std::string name = Utf8(scheme);
    std::wstring command;
    if (!ReadDefault(HKEY_CURRENT_USER, CommandKey(scheme), command)) {
      said += Text::Format(N_("%s: links were not Quenlow's; nothing to undo."), {Text::Verbatim(name)}).localized +
              "\n";
      continue;
    }
    // Another program's registration is not ours to remove.
    if (!Ours(command)) {
      said += Text::Format(N_("%s: links are another program's; left as they are."), {Text::Verbatim(name)})
                  .localized +
              "\n";
      continue;
    }
    const bool removed = RegDeleteTreeW(HKEY_CURRENT_USER, ClassKey(scheme).c_str()) == ERROR_SUCCESS;
    failed = failed || !removed;
    said += Text::Format(removed ? N_("%s: links no longer open in Quenlow.")
                                 : N_("%s: the registry could not be changed; still registered."),
                         {Text::Verbatim(name)})
                .localized +
            "\n";
  }
  Box(said, failed ? MB_ICONERROR : MB_ICONINFORMATION);
  return failed ? 1 : 0;
}

}  // namespace quenlow::handover
