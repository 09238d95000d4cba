// What the hand-over window sent and is not yet done, kept per user beside
// aria2's settings, so that a later start shows it again and follows it on:
// a download never drops out of sight because the window closed. Kept are
// the texts the rows came from (read again as they were) and the GIDs aria2
// gave their rows, with where they went; never a secret.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "downloader/handed_links.h"

namespace quenlow::downloader {

// Where they went: an aria2's address, and whether it is Quenlow's own.
struct SentTo {
  std::string rpc;
  bool own = false;
};

// Beside the settings file: quenlow/downloads (Quenlow\downloads on Windows).
std::string RememberedFile();

// The bytes that keep `links`' unfinished downloads (queued, and not known
// to be complete, nor removed in aria2); empty where there are none.
std::string Remember(const HandedLinks& links, const SentTo& to);

// Adds the texts that `bytes` keeps to `links`, their rows queued again
// under their GIDs; where they went, or nothing where `bytes` keeps none.
std::optional<SentTo> Recall(HandedLinks& links, std::string_view bytes);

// The file kept as the window's rows change: written after a send, and
// after a look at aria2 that finished any, only when what it keeps changed.
class RememberedDownloads {
 public:
  explicit RememberedDownloads(std::string file = RememberedFile()) : file_(std::move(file)) {}
  // What the file keeps, added to `links`; `error` says why it could not be
  // read (nothing is added then).
  std::optional<SentTo> Recall(HandedLinks& links, std::string& error);
  // Writes what `links` has unfinished; an error text, or empty.
  std::string Keep(const HandedLinks& links, const SentTo& to, bool sent);

 private:
  std::string file_;
  std::size_t unfinished_ = static_cast<std::size_t>(-1);  // as last written
};

// Where to follow recalled downloads: Quenlow's own aria2 found or started
// again (saving into `kept.dir`, or the download folder), or the user's at
// the kept address, with the kept secret only where the address is the
// settings' own. `said` tells of Quenlow's own aria2. Blocks: off the
// window's thread.
Aria2Settings FollowAgain(const SentTo& to, const Aria2Settings& kept, std::string& said);

}  // namespace quenlow::downloader
