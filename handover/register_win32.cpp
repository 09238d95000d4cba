/*
 * Makes Quenlow the current user's handler for a fixed set of link schemes, or gives them up
 * again. Both directions walk the same list and settle each scheme by itself, so a refusal or a
 * failed write does not stop the rest. Every scheme adds a line to one report, shown in a closing
 * message box. Only a failed registry change makes the exit status 1; a declined question or
 * nothing to undo still ends in 0.
 */
#include "handover/register_win32.h"

#include <windows.h>

#include <string>

#include "app/scheme_registry_win.h"
#include "conversion/utf16_win.h"
#include "messages/messages.h"

namespace quenlow::handover {
namespace {

using charset::Narrow;
using charset::Widen;

using messages::Text;
using registry::CommandKey;
using registry::ReadDefault;

constexpr const wchar_t* kSchemes[] = {L"thunder", L"qqdl", L"thunderx"};

int Box(const std::string& text, UINT kind) {
  return MessageBoxW(nullptr, Widen(text).c_str(), L"Quenlow", kind | MB_SETFOREGROUND);
}

}  // namespace

int RegisterHandover() {
  std::string said;
  bool failed = false;
  for (const wchar_t* scheme : kSchemes) {
    const std::string name = Narrow(scheme);
    // Whoever opens these links now, for this user or else for every user:
    // taken over only when the user says so.
    std::wstring current;
    // The user's own entry is read first, and || stops there when it is found, so current keeps
    // that command. HKEY_CLASSES_ROOT is the fallback that also shows entries made for every user.
    const bool registered = ReadDefault(HKEY_CURRENT_USER, CommandKey(scheme), current) ||
                            ReadDefault(HKEY_CLASSES_ROOT, std::wstring(scheme) + L"\\shell\\open\\command", current);
    if (registered && !registry::IsOurs(current)) {
      const Text question = Text::Format(
          N_("%s: links are opened by another program:\n%s\n\nOpen them with Quenlow instead, for this user?"),
          {Text::Verbatim(name), Text::Verbatim(Narrow(current))});
      // No is the default button, so a bare Enter changes nothing. Any result but Yes, even the 0
      // of a box that could not open, leaves the scheme alone.
      if (Box(question.localized, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
        said += Text::Format(N_("%s: links stay with the other program."), {Text::Verbatim(name)}).localized + "\n";
        continue;
      }
    }
    const bool written = registry::WriteScheme(scheme, L"URL:" + std::wstring(scheme) + L" Protocol");
    // Once set it stays set: a later scheme's success does not hide an earlier failure.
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
    const std::string name = Narrow(scheme);
    std::wstring command;
    // Only the user's own key counts here; an entry for every user is left out of account.
    if (!ReadDefault(HKEY_CURRENT_USER, CommandKey(scheme), command)) {
      said += Text::Format(N_("%s: links were not Quenlow's; nothing to undo."), {Text::Verbatim(name)}).localized +
              "\n";
      continue;
    }
    // Another program's registration is not ours to remove.
    if (!registry::IsOurs(command)) {
      said += Text::Format(N_("%s: links are another program's; left as they are."), {Text::Verbatim(name)})
                  .localized +
              "\n";
      continue;
    }
    const bool removed = registry::RemoveScheme(scheme);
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
