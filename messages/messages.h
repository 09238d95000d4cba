// What Quenlow says to people in their language, one catalog for every front
// end: quenlow-cli's messages on standard error and its --help, and the
// warnings and errors the page and the extension show beside a link. What
// scripts read stays English and as it was: standard output, JSON keys and
// values, exit statuses, and the "quenlow-cli: file:line:column:" or
// "record N:" head of a message.
//
// Texts are written in English where they arise, marked with N_ so that
// xgettext finds them (po/quenlow-cli.pot); their Simplified Chinese is in
// po/zh_CN.po, read through gettext on Linux (installed under
// share/locale) and compiled into the program on Windows and in WebAssembly.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "messages/mark.h"

namespace quenlow::messages {

// Takes the user's language: on Linux from LANGUAGE, LC_ALL, LC_MESSAGES and
// LANG, as GNU programs do; on Windows from the user's interface language.
// Until it is called (as in tests), everything is said in English.
void UseUsersLanguage();

// Chinese or English from now on, as the page chooses (a program with the
// catalog inside it).
void SpeakChinese(bool chinese);

// The translation of the marked text `english`, or `english`.
std::string Localized(const char* english);

// A message in both forms.
struct Text {
  std::string english;    // for what scripts read (JSON)
  std::string localized;  // for people (standard error)

  // A marked text.
  static Text Fixed(const char* english);
  static Text Fixed(const std::string& english) { return Fixed(english.c_str()); }
  // A text that is no message of ours (a file name, the system's words).
  static Text Verbatim(std::string text);
  // The marked `format` with each "%s" replaced by the next of `args`.
  static Text Format(const char* format, std::initializer_list<Text> args);
  // The system's description of the C library's error `number`.
  static Text SystemError(int number);

  bool empty() const { return english.empty(); }
};

// What more than one place says, written once.
// A link or a list cut short (`why`: the reader's reason).
Text CutShort(const std::string& why);
// Why a link or a list gives nothing: its error, else that it is cut short.
Text Unusable(const std::string& error, const std::string& cutShort);
// What is said before a warning.
Text Warning(const Text& what);
// An address that cannot be written as a `scheme` link, and why.
Text CannotWrite(std::string_view scheme, const char* why);
// An address to write in GBK that is not UTF-8 text.
Text NotUtf8ForGbk();
// An address holding the record separator (`nul`: the NUL byte of -z).
Text SeparatorInAddress(bool nul);

}  // namespace quenlow::messages
