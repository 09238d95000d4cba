// What the hand-over window writes of its rows and of a send, the same on Qt
// and on Win32: each window only puts these texts where its toolkit shows them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloader/handed_links.h"

namespace quenlow::handover {

// A row's columns, UTF-8 text in the user's language.
struct RowTexts {
  std::string address;  // the address shown, or the list's heading
  std::string chain;
  std::string savedAs;  // the task's folder/name, the list's folder, or aria2's out
  std::string notes;    // the download's state and progress, why not sent, the error, the warnings: "; " between
  enum class Tone { Plain, Good, Bad } tone = Tone::Plain;  // of the notes
  std::string tip;      // beside the notes: aria2's GID, its words of the send
  std::optional<double> done;  // the part downloaded, where aria2 knows it
};
// The texts of the row `i` (a list's row sums its tasks').
RowTexts TextsOf(const downloader::HandedLinks& links, std::size_t i);

// How the window's downloads stand as a whole, in a line; empty before
// aria2 queued any.
std::string SumText(const downloader::HandedLinks& links);

// aria2's settings as the window's fields give them (UTF-8): the address and
// the folder without blanks at either end, and a secret left empty the one
// kept (never shown back, so an empty field means "unchanged"), except for
// a download manager's address where another was kept.
downloader::Aria2Settings SettingsGiven(std::string_view rpc, std::string_view secret, std::string_view dir,
                                        const downloader::Aria2Settings& kept);

// aria2's settings as this user keeps them; `said`, where the file cannot be
// read, says so (the defaults are given then).
downloader::Aria2Settings KeptSettings(std::string& said);

// Whether an Enter pressed now is held rather than sending: rows that may
// be sent have arrived within SettleTime, and the user may not have seen
// them (a page launching a link as the user presses Enter elsewhere).
bool HoldsEnter(const downloader::HandedLinks& links);

// What 用浏览器打开 hands to the desktop: the one web address the rows hold,
// where it may be opened, its bytes percent-encoded where a URL cannot carry
// them (as aria2 is sent it); empty where there is none.
std::string AddressToOpen(const downloader::HandedLinks& links);

// The folder 打开文件夹 opens for the row `i`: that of the file aria2 saved
// (done), where it lies under the folder the download was sent to (where
// none was named, the one aria2 said it saves in) and is a folder on disk,
// reached through no link and no file, whatever aria2 says; empty for any
// other row.
std::string FolderToOpen(const downloader::HandedLinks& links, std::size_t i);
// The folder of the file at `path` where it lies under `dir` and no part of
// it leads back up; empty otherwise (the text alone, not the disk).
std::string FolderBelow(std::string dir, const std::string& path);

// What 交给 ed2k 程序 hands to the desktop for the row `i`: its ed2k address
// (blanks, control bytes and bytes that are not UTF-8 percent-encoded),
// where the desktop has a program for those; empty otherwise.
std::string Ed2kToHand(const downloader::HandedLinks& links, std::size_t i);
// 交给 ed2k 程序 on the row `i`: its address handed to the desktop's ed2k
// program, the row marked with it where it started; what to tell the user.
std::string HandRowToEd2k(downloader::HandedLinks& links, std::size_t i);

// What the row `i`'s menu may do to its download: pause it (waiting or
// downloading), resume it (paused), or nothing.
enum class RowAction { None, Pause, Resume };
RowAction ActionOn(const downloader::HandedLinks& links, std::size_t i);
// The GIDs of every row `action` may be done to (全部暂停, 全部继续).
std::vector<std::string> GidsFor(const downloader::HandedLinks& links, RowAction action);
// aria2's method for it.
const char* MethodOf(RowAction action);
// What 重试 on the row `i` sends again: the row, where its download failed
// (or was never taken), or a list's tasks that did; empty where none did.
std::vector<std::size_t> RetryRows(const downloader::HandedLinks& links, std::size_t i);

// Whether closing the window is to ask first: Quenlow's own aria2 (which the
// window started or found, never the user's) still has downloads under way.
bool AsksBeforeClosing(const downloader::HandedLinks& links, bool ownAria2);

// What a send came to: how many aria2 queued, or why it gave no answer (with
// the command that starts aria2 where nothing answered), lines apart by '\n'.
std::string SendSummary(const downloader::SendAnswer& answer, const downloader::Aria2Settings& given);

}  // namespace quenlow::handover
