/*
 * Turns the counts and byte figures of downloads into short texts and one fraction. Statuses are
 * added one at a time into a sum, which then yields a single state by a fixed precedence, while a
 * lone status gets its state directly, with an error explained from its code where the code is
 * listed. Sizes, rates and remaining time are worked out in integers, and ProgressText joins them
 * using SizeText and TimeText. Apart from the sum being added to, nothing keeps state between
 * calls.
 */
#include "downloader/progress.h"

#include <iterator>

namespace quenlow::downloader {

using messages::Text;
using State = DownloadStatus::State;

void ProgressSum::Add(const DownloadStatus& status) {
  ++count;
  switch (status.state) {
    case State::Waiting: ++waiting; break;
    case State::Active: ++active; break;
    case State::Paused: ++paused; break;
    case State::Complete: ++complete; break;
    case State::Error:
    case State::Removed:
    case State::Unknown: ++failed; break;
  }
  total += status.total;
  done += status.done;
  speed += status.speed;
  // A total of zero means the size is not known, unless the download is complete, as an empty file
  // can be. Once cleared the flag stays cleared, since later additions cannot supply the missing
  // size.
  if (status.total == 0 && status.state != State::Complete) totalKnown = false;
}

const char* ReasonOf(unsigned errorCode) {
  // aria2's codes for what users meet most (its manual's exit statuses);
  // the rest keep aria2's own words.
  switch (errorCode) {
    case 2: return N_("the connection timed out");
    case 3:
    case 4: return N_("the file is not on the server");
    case 5: return N_("too slow: below the lowest speed allowed");
    case 6: return N_("a network problem");
    case 8: return N_("the server cannot go on from where the download stopped");
    case 9: return N_("not enough room on the disk");
    case 11:
    case 12: return N_("the same file is being downloaded already");
    case 13: return N_("a file of that name is there already");
    case 14:
    case 15:
    case 16:
    case 17: return N_("the file could not be written");
    case 18: return N_("the folder could not be made");
    case 19: return N_("the server's name could not be found");
    case 22: return N_("the server's answer was not understood");
    case 23: return N_("too many redirects");
    case 24: return N_("the server refused: logging in failed");
    case 29: return N_("the server is busy or under maintenance");
    case 32: return N_("the checksum does not match");
    default: return nullptr;
  }
}

Text StateText(const DownloadStatus& status) {
  switch (status.state) {
    case State::Waiting: return Text::Fixed(N_("waiting"));
    case State::Active: return Text::Fixed(N_("downloading"));
    case State::Paused: return Text::Fixed(N_("paused"));
    case State::Complete: return Text::Fixed(N_("done"));
    case State::Error:
      // Our own reason comes first, then aria2's message verbatim, and the bare word only when
      // there is neither.
      if (const char* reason = ReasonOf(status.errorCode)) return Text::Format(N_("failed: %s"), {Text::Fixed(reason)});
      if (status.error.empty()) return Text::Fixed(N_("failed"));
      return Text::Format(N_("failed: %s"), {Text::Verbatim(status.error)});
    case State::Removed: return Text::Fixed(N_("removed from aria2"));
    case State::Unknown: return Text::Fixed(N_("aria2 no longer knows this download"));
  }
  return {};
}

Text StateText(const ProgressSum& sum) {
  const auto count = [](std::size_t n) { return Text::Verbatim(std::to_string(n)); };
  // Must precede the next test: with nothing added, zero complete equals a count of zero and would
  // read as done.
  if (sum.count == 0) return {};
  if (sum.complete == sum.count) return Text::Fixed(N_("done"));
  // One failure outranks downloads still running: with 1 failed and 4 active this says "1 of 5
  // failed".
  if (sum.failed != 0) {
    return Text::Format(N_("%s of %s failed"), {count(sum.failed), count(sum.count)});
  }
  if (sum.active != 0) return Text::Fixed(N_("downloading"));
  if (sum.paused != 0) return Text::Fixed(N_("paused"));
  return Text::Fixed(N_("waiting"));
}

std::string SizeText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  // In whole tenths, without floating-point formatting (which would bring
  // a fifth of the Windows program's size with it).
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::size_t unit = 0;
  std::uint64_t scale = 1024;
  // The bound on the unit ends the loop at EiB, where scale is 2^60, so neither the table nor 64
  // bits is overrun.
  while (unit + 1 < std::size(kUnits) && bytes / scale >= 1024) {
    scale *= 1024;
    ++unit;
  }
  // Rounded to the nearest tenth (the remainder times ten stays within 64 bits).
  std::uint64_t whole = bytes / scale;
  // For 1536 bytes the remainder is 512, and (5120 + 512) / 1024 gives 5, hence "1.5 KiB".
  std::uint64_t tenth = ((bytes % scale) * 10 + scale / 2) / scale;
  // Rounding can reach ten tenths, which carry into the whole: 2047 bytes give 1 and 10, shown as
  // "2.0 KiB".
  if (tenth == 10) {
    ++whole;
    tenth = 0;
  }
  return std::to_string(whole) + "." + std::to_string(tenth) + " " + kUnits[unit];
}

namespace {

// Time left, rounded up: "45 s", "3 min 20 s", "2 h 5 min".
Text TimeText(std::uint64_t seconds) {
  const auto n = [](std::uint64_t value) { return Text::Verbatim(std::to_string(value)); };
  if (seconds < 60) return Text::Format(N_("%s s"), {n(seconds)});
  if (seconds < 3600) {
    const Text minutes = Text::Format(N_("%s min"), {n(seconds / 60)});
    if (seconds % 60 == 0) return minutes;
    return Text::Format(N_("%s %s"), {minutes, Text::Format(N_("%s s"), {n(seconds % 60)})});
  }
  // Seconds are dropped from here on, so the minutes round up: 7201 s become 121 min, "2 h 1 min".
  const std::uint64_t minutes = (seconds + 59) / 60;
  const Text hours = Text::Format(N_("%s h"), {n(minutes / 60)});
  if (minutes % 60 == 0 || minutes / 60 >= 100) return hours;
  return Text::Format(N_("%s %s"), {hours, Text::Format(N_("%s min"), {n(minutes % 60)})});
}

}  // namespace

Text ProgressText(std::uint64_t done, std::uint64_t total, std::uint64_t speed, bool active) {
  const Text so = total != 0 && done <= total
                      ? Text::Format(N_("%s of %s"), {Text::Verbatim(SizeText(done)), Text::Verbatim(SizeText(total))})
                      : Text::Verbatim(SizeText(done));
  if (!active) return so;
  const Text rate = Text::Verbatim(SizeText(speed) + "/s");
  // Keeps the division below from a zero speed and the unsigned subtraction from wrapping.
  if (speed == 0 || total == 0 || done > total) return Text::Format(N_("%s, %s"), {so, rate});
  // Rounded up, so 10 bytes left at 4 B/s are 3 s, and zero appears only when no bytes are left.
  const std::uint64_t left = (total - done + speed - 1) / speed;
  return Text::Format(N_("%s, %s, %s left"), {so, rate, TimeText(left)});
}

std::optional<double> Fraction(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return std::nullopt;
  // More done than the total is held at 1.
  return done >= total ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
}

}  // namespace quenlow::downloader
