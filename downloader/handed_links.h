// What the hand-over window shows and hands on: the links it was started
// with, each read by the core as `quenlow-cli --scan` reads text, as rows
// (a link, a task list and its tasks, or why a link holds nothing usable),
// and from them the clipboard's text, aria2's input file and the downloads
// to send. No toolkit: the Qt and the Win32 windows show these rows.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>
#include <set>
#include <vector>

#include "downloader/aria2_rpc.h"
#include "downloader/progress.h"
#include "links/reports.h"

namespace quenlow::downloader {

struct HandedRow {
  enum class Kind {
    Link,     // a link's address
    List,     // a task list's own row: its folder, then its tasks' rows
    Task,     // a task of the list above it
    Nothing,  // a link (or a task) that gives no address: `error` says why
  };
  Kind kind = Kind::Link;
  bool ofList = false;                // a task, or a task that gives no address
  std::uint64_t tasks = 0;            // a list's
  std::string chain;                  // the schemes read through, "thunder → flashget"
  std::string address;                // the address's bytes, as decoded
  std::string shown;                  // UTF-8, shortened in the middle when long
  std::string path;                   // a task's folder/name, made safe (UTF-8)
  std::string folder;                 // a list's folder
  std::string referer;                // the list's, where it gives one
  std::vector<std::string> warnings;  // in the user's language
  std::string error;                  // in the user's language
  const char* notSendable = nullptr;  // why aria2 is not sent it (marked English)
  Aria2Download download;             // what aria2 is sent, where it may be
  std::string aria2Lines;             // and its lines in aria2's input file
  // After a send: what aria2 said of it, and then of the download.
  std::string answer;
  bool answered = false, queued = false;
  std::string gid;                // aria2's name for it, once queued
  std::string sentDir;            // the folder it was sent to save in (empty: aria2's own)
  std::string handedTo;           // the program it was handed to (ed2k), once it was
  DownloadStatus status;          // as aria2 last told it
  bool followed = false;          // aria2 was asked of it since it was queued
  // aria2 is to be asked of it: queued, and not finished.
  bool following() const { return queued && !(followed && status.finished()); }
  // Its download is not done with: queued, and not known to be complete or
  // taken off aria2's list (a failed one may yet be sent again).
  bool unfinished() const {
    using State = DownloadStatus::State;
    return queued && !(followed && (status.state == State::Complete || status.state == State::Removed));
  }

  // aria2 may be sent it: not queued yet, or again where its download
  // failed (发送到 aria2 then retries what failed).
  bool sendable() const {
    return (kind == Kind::Link || kind == Kind::Task) && notSendable == nullptr &&
           (!queued || (followed && status.finished() && status.state != DownloadStatus::State::Complete));
  }
  bool hasAddress() const { return kind == Kind::Link || kind == Kind::Task; }
};

class HandedLinks {
 public:
  // Reads `text` (one argument the program was given: a link, or text with
  // links in it) and adds its rows. Text given before adds nothing. Returns
  // the index of the first new row.
  std::size_t Add(std::string_view text);

  // The texts added, in order, each with the index of its first row (its
  // rows run to the next text's first).
  struct Given {
    std::string_view text;
    std::size_t first;
  };
  const std::vector<Given>& texts() const { return texts_; }

  const std::vector<HandedRow>& rows() const { return rows_; }
  std::vector<HandedRow>& rows() { return rows_; }

  // The addresses, one a line, as quenlow-cli --scan writes them (their bytes).
  std::string Addresses() const;
  // aria2's input file, as quenlow-cli --scan --aria2 writes it.
  std::string Aria2File() const;
  // Whether any row has an address (to copy); whether aria2 may be sent any.
  bool AnyAddress() const;
  bool AnySendable() const;
  // The rows aria2 may be sent, by index.
  std::vector<std::size_t> Sendable() const;
  // The one web address among the rows, where there is exactly one address
  // and it is http or https; else null.
  const std::string* SingleWebAddress() const;
  // What aria2 is sent for the rows `sent`, each with a GID chosen for it
  // now (kept in the row), so that a send whose answer is lost is asked
  // after, never sent again or elsewhere.
  std::vector<Aria2Download> ToSend(const std::vector<std::size_t>& sent);
  // Writes aria2's answers into the rows `sent`, in order, or the state that
  // kept them all from it (a lost answer or none in time: queued under
  // their GIDs, to be asked after).
  void Answer(const std::vector<std::size_t>& sent, const SendAnswer& answer, const Aria2Settings& settings);
  // The rows aria2 is to be asked of, by index.
  std::vector<std::size_t> Following() const;
  // Writes aria2's states into the rows `asked`, in order (nothing where it
  // gave no answer); returns those that changed, to be shown again (of
  // 10,000 paused, none).
  std::vector<std::size_t> Followed(const std::vector<std::size_t>& asked, const StatusAnswer& answer);
  // The row `i` as queued by aria2 under `gid` before (a later start's).
  void Queued(std::size_t i, std::string gid);
  // The row `i` as done before, under `gid` (a later start's): shown done,
  // neither followed nor sent again.
  void Done(std::size_t i, std::string gid, DownloadStatus status, std::string sentDir);
  // The downloads of the list whose row is `list` (its tasks' rows follow
  // it), or of every row aria2 queued.
  ProgressSum SumOf(std::size_t list) const;
  ProgressSum Sum() const;
  // Whether any row's address is an ed2k:// one; and whether the desktop has
  // a program for those, as the window found (asked once, where any is).
  bool AnyEd2k() const;
  void SetEd2kProgram(bool found) { ed2kProgram_ = found; }
  const std::optional<bool>& ed2kProgram() const { return ed2kProgram_; }
  // When rows last arrived; none before any did.
  std::optional<std::chrono::steady_clock::time_point> arrived() const { return arrived_; }

 private:
  std::optional<std::chrono::steady_clock::time_point> arrived_;
  std::optional<bool> ed2kProgram_;
  std::vector<HandedRow> rows_;
  std::set<std::string, std::less<>> given_;  // the texts added
  std::vector<Given> texts_;                  // views of them, in order
};

// The schemes of a chain as shown, "thunder → flashget".
std::string ChainText(const std::vector<links::Scheme>& chain);

}  // namespace quenlow::downloader
