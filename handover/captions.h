// What the hand-over window says, on Linux and Windows alike: written in
// English, marked for translation, shown in the user's language.
#pragma once

#include <chrono>

#include "messages/mark.h"

namespace quenlow::handover {

// How long rows that have just arrived are kept from Enter.
inline constexpr std::chrono::milliseconds SettleTime{1000};

// The constants hold the English. The Qt window passes them through Say, so translation happens
// when a text is shown; given straight to a widget, one would stay English.
inline constexpr const char* Title = N_("Quenlow: download links");
inline constexpr const char* ColumnAddress = N_("Address");
inline constexpr const char* ColumnChain = N_("Link");
inline constexpr const char* ColumnSavedAs = N_("Saved as");
inline constexpr const char* ColumnNotes = N_("Notes");
// The Qt window adds the five headings in this order, and its progress bar is drawn by index: this
// one has to stay at column 4, or the bar lands under another heading.
inline constexpr const char* ColumnProgress = N_("Progress");
inline constexpr const char* SendButton = N_("Send to aria2");
inline constexpr const char* CopyButton = N_("Copy addresses");
inline constexpr const char* SaveButton = N_("Save as aria2 input file");
inline constexpr const char* OpenButton = N_("Open in browser");
inline constexpr const char* SettingsGroup = N_("aria2");
inline constexpr const char* SettingsButton = N_("aria2 settings");
inline constexpr const char* RpcLabel = N_("RPC address:");
inline constexpr const char* SecretLabel = N_("Secret:");
inline constexpr const char* FolderLabel = N_("Download folder:");
// Stands as the secret field's placeholder while a secret is kept, since the field itself stays
// empty. Saving settings clears the field and sets this again only if the secret is not empty.
inline constexpr const char* SecretKept = N_("kept, not shown; type to replace");
inline constexpr const char* FolderAria2s = N_("empty: aria2's own");
inline constexpr const char* TestButton = N_("Test connection");
inline constexpr const char* SaveSettingsButton = N_("Save settings");
inline constexpr const char* TaskList = N_("task list (%s tasks)");
inline constexpr const char* Sending = N_("Sending to aria2…");
inline constexpr const char* Testing = N_("Connecting…");
inline constexpr const char* SentCount = N_("aria2 queued %s of %s.");
inline constexpr const char* DoneCount = N_("%s of %s done");
// Send() says this and returns before it marks a send as under way, so the send button is not left
// disabled.
inline constexpr const char* NothingToSend = N_("Nothing to send: aria2 downloads none of these addresses.");
inline constexpr const char* StartAria2 = N_("Start aria2 with: %s");
// Counts are turned into text before they are filled in, hence %s for numbers too.
inline constexpr const char* Copied = N_("Copied %s addresses.");
inline constexpr const char* Saved = N_("Saved in %s.");
// Filled in order: the file's name, then the error text.
inline constexpr const char* CannotSave = N_("Cannot save %s: %s");
inline constexpr const char* SettingsSaved = N_("Settings saved.");
inline constexpr const char* CannotSaveSettings = N_("Cannot save the settings: %s");
inline constexpr const char* NotSent = N_("not sent: %s");
inline constexpr const char* CannotReadSettings = N_("Cannot read the settings in %s: %s");
// Said when Enter is swallowed while the new rows settle; a mouse click on the send button is not
// held back.
inline constexpr const char* JustArrived =
    N_("New links have just arrived: look at them, then press Enter again to send.");
// The Qt window adds a Cancel button that this text does not mention: it leaves the window open
// and aria2 running.
inline constexpr const char* StillDownloading =
    N_("Downloads are still running in Quenlow's aria2. Keep downloading (it goes on in the background) or stop "
       "them (it saves where they are, and they go on when it is started again)?");
inline constexpr const char* KeepDownloading = N_("Keep downloading");
inline constexpr const char* OpenFolder = N_("Open folder");
inline constexpr const char* PauseDownload = N_("Pause");
inline constexpr const char* ResumeDownload = N_("Resume");
// The first %s is the address that was tried, the second the one that answered. Yes puts the
// second in the address field and clears the secret typed there; after No the window does not ask
// again.
inline constexpr const char* ManagersAria2 =
    N_("Nothing answers at %s, but an aria2 answers at %s (a download manager's, perhaps). Use it?");
inline constexpr const char* HandToEd2k = N_("Hand to the ed2k program");
inline constexpr const char* Ed2kFromMenu = N_("its menu hands it to the desktop's ed2k program");
inline constexpr const char* Ed2kNeeded = N_("an ed2k program is needed: none is set up on this desktop");
inline constexpr const char* Ed2kHanded = N_("handed to the ed2k program %s");
inline constexpr const char* Ed2kNotHanded = N_("Not handed to the ed2k program: %s.");
inline constexpr const char* RetryDownload = N_("Retry");
inline constexpr const char* PauseAll = N_("Pause all");
inline constexpr const char* ResumeAll = N_("Resume all");
inline constexpr const char* OwnStopped = N_("Quenlow's aria2 saved where its downloads are and stopped.");
inline constexpr const char* StopDownloading = N_("Stop");
// The text itself ties Yes to keeping and No to stopping, so the handling of the two answers has
// to match it.
inline constexpr const char* StillDownloadingWin32 =
    N_("Downloads are still running in Quenlow's aria2.\n\nYes: keep downloading (it goes on in the background).\n"
       "No: stop them (it saves where they are, and they go on when it is started again).");
// The seconds are a count divided by 1000 in whole numbers: 2500 would read as 2.
inline constexpr const char* WindowUnanswered =
    N_("The open window did not take the links within %s seconds (is it stopped?): nothing was handed over.");
// Printed before the QApplication is made, so --help needs no display.
inline constexpr const char* Usage = N_(
    "Usage: quenlow-handover [LINK]...\n"
    "Shows what each thunder://, qqdl://, thunderx:// or Flashget link holds and,\n"
    "on your click, sends it to aria2, copies it or saves it for aria2.");

}  // namespace quenlow::handover
