// An aria2 of Quenlow's own, for the user who runs none: one per user,
// listening on 127.0.0.1 alone at a free port, with a fresh random secret
// that is never on a command line (aria2 reads it from a configuration file
// for the user alone), saving into the user's download folder, and keeping
// its session, so that what was unfinished goes on where it stopped after
// aria2, the program or the computer stopped. A later start finds the same
// aria2 while it runs (its port and secret in a state file for the user
// alone), or starts it again. An aria2 the user runs is never touched.
#pragma once

#include <string>
#include <vector>

#include "downloader/aria2_rpc.h"

namespace quenlow::downloader {

// Where Quenlow keeps what it runs for the user: $XDG_STATE_HOME/quenlow
// (~/.local/state/quenlow); on Windows %LOCALAPPDATA%\Quenlow. Empty where
// there is no home.
std::string StateFolder();
// The user's download folder: what `xdg-user-dir DOWNLOAD` says, else
// ~/Downloads; on Windows the Downloads known folder.
std::string DownloadFolder();
// The aria2c to run: the one the settings name ("aria2c", an absolute
// path), else on Windows the one beside this program, else on PATH (its
// absolute folders); empty where there is none. A named one that another
// user could have chosen or changed is not run: empty, and `why` says so.
std::string FindAria2c(std::string* why = nullptr);

struct OwnAria2 {
  enum class Outcome {
    Found,      // it runs already, and answers with its secret
    Started,    // started now, and answers
    NoProgram,  // no aria2c to run
    Failed,     // it could not be started, or did not answer: `why`
  };
  Outcome outcome = Outcome::Failed;
  Aria2Settings settings;  // where it listens, its secret, where it saves
  long pid = 0;            // its process, where known
  std::string why;         // Failed: what went wrong (the system's words)
  messages::Text note;     // what was found and mended on the way (a stale state)
  bool usable() const { return outcome == Outcome::Found || outcome == Outcome::Started; }
};

// The aria2 Quenlow runs for this user, found or started, saving into `dir`
// (empty: DownloadFolder()). `state`: the state folder (empty: StateFolder()).
// Safe against other starts at once: one takes a lock, the others wait and
// find what it started.
OwnAria2 FindOrStartOwnAria2(const std::string& dir, const std::string& state = {});
// The one that runs, if any (nothing started).
OwnAria2 FindOwnAria2(const std::string& state = {});
// Asks the aria2 at `settings.rpc` to save its session and stop, where it is
// the one Quenlow started (the state's port, listened on by its process);
// its state goes with it. False where it is not, or did not answer.
bool StopOwnAria2(const Aria2Settings& settings, const std::string& state = {});

// Whether the aria2 at `settings` has anything under way or waiting, the
// window's or anyone's (quenlow-cli --send --wait through it): closing then
// asks before it stops it.
bool OwnAria2Busy(const Aria2Settings& settings);

// Whether an aria2 of this user's answers at ManagersRpc, asked without a
// secret (none goes to an address the user has not accepted): one that
// refuses for want of it answers too. Another user's listener is never
// offered.
bool ManagersAria2Answers();

// A window's send: to the address `given`; where nothing answers at the
// default one, to an aria2 at ManagersRpc if the user accepts it (asked
// first: `managers`, nothing sent), else to Quenlow's own, found or started.
struct WindowSend {
  Aria2Settings to;    // where it went
  SendAnswer answer;
  std::string own;     // what is said of Quenlow's own aria2, where it was tried
  bool ownUsed = false;
  bool managers = false;  // nothing was sent: ask the user of ManagersRpc first
};
WindowSend SendFromWindow(const Aria2Settings& given, const std::vector<Aria2Download>& downloads, bool askManagers);

// What is said to the user of it.
messages::Text OwnAria2Said(const OwnAria2& aria2);

}  // namespace quenlow::downloader
