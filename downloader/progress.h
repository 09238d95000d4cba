// Following what aria2 took, as every front end says it: sums over a list or
// a window, a download's state in a word or two, and how far it has come.
// (aria2 is asked through Aria2Client::Status.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "downloader/aria2_rpc.h"
#include "messages/messages.h"

namespace quenlow::downloader {

// The downloads of a list, or of a window, taken together.
struct ProgressSum {
  std::size_t count = 0, waiting = 0, active = 0, paused = 0, complete = 0;
  std::size_t failed = 0;  // stopped by an error, removed, or unknown to aria2
  std::uint64_t total = 0, done = 0, speed = 0;
  bool totalKnown = true;  // every one's size is known

  void Add(const DownloadStatus& status);
  bool finished() const { return complete + failed == count; }
};

// Why aria2 stopped a download, in the user's language, for its common
// error codes (marked English); null for the others.
const char* ReasonOf(unsigned errorCode);
// The state in a word or two, in the user's language ("downloading",
// "failed: " and the reason: ours for aria2's common codes, else aria2's).
messages::Text StateText(const DownloadStatus& status);
// A sum's state: what most needs the user's eye first (failures, then what
// is under way, then done).
messages::Text StateText(const ProgressSum& sum);
// Bytes as people read them: "0 B", "512 B", "1.5 KiB", "12.0 MiB".
std::string SizeText(std::uint64_t bytes);
// How far it has come: "12.0 MiB of 40.0 MiB, 1.2 MiB/s, 24 s left"; the
// bytes so far where the total is not known; speed and time only while
// `active`.
messages::Text ProgressText(std::uint64_t done, std::uint64_t total, std::uint64_t speed, bool active);
// The part done, 0 to 1; nothing while the total is not known.
std::optional<double> Fraction(std::uint64_t done, std::uint64_t total);

}  // namespace quenlow::downloader
