#include "cli/send.h"

#include <algorithm>
#include <thread>

#include "downloader/progress.h"

namespace quenlow::cli {

Sender::Sender(downloader::Aria2Client client, BufferedOutput& out, Output& err)
    : client_(std::move(client)), out_(out), err_(err) {}

void Sender::Add(downloader::Aria2Download download) {
  pending_.push_back(std::move(download));
  if (pending_.size() >= downloader::RpcBatch) Flush();  // one request each
}

void Sender::Finish() { Flush(); }

void Sender::Flush() {
  if (pending_.empty()) return;
  using messages::Text;
  downloader::SendAnswer answer;
  if (stopped_.empty()) {
    answer = client_.Send(pending_, pending_.size());
    if (answer.state != downloader::RpcState::Answered) {
      stopped_ = downloader::Trouble(answer.state, client_.settings().rpc, answer.status);
      err_.Write("quenlow-cli: " + Text::Format(N_("nothing more is sent: %s"), {stopped_}).localized + "\n");
      if (downloader::SuggestStart(answer.state)) {
        err_.Write("quenlow-cli: " +
                   Text::Format(N_("start aria2 with: %s"), {Text::Verbatim(downloader::StartCommand())}).localized +
                   "\n");
      }
    }
  }
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const std::string& uri = pending_[i].uri;
    if (i < answer.each.size() && answer.each[i].queued()) {
      out_.Write("queued\t" + answer.each[i].gid + "\t" + uri + "\n");
      queued_.push_back({answer.each[i].gid, uri, pending_[i].out.empty() ? uri : pending_[i].out, {}, -1});
      queued_.back().status.state = downloader::DownloadStatus::State::Waiting;
      continue;
    }
    failed_ = true;
    if (i < answer.each.size()) {
      out_.Write("refused\t" + answer.each[i].error + "\t" + uri + "\n");
      err_.Write("quenlow-cli: " + uri + ": " + downloader::Outcome(answer.each[i]).localized + "\n");
    } else {
      out_.Write("unsent\t" + stopped_.english + "\t" + uri + "\n");
    }
  }
  pending_.clear();
}

namespace {

using downloader::DownloadStatus;

// What ends a download's line on the output: done and the path aria2 saved
// it at, or failed and why (in English, as scripts read it).
std::string FinalLine(const DownloadStatus& status, const std::string& uri) {
  switch (status.state) {
    case DownloadStatus::State::Complete: return "done\t" + (status.path.empty() ? "-" : status.path) + "\t" + uri + "\n";
    case DownloadStatus::State::Removed: return "removed\t-\t" + uri + "\n";
    default: return "failed\t" + downloader::StateText(status).english + "\t" + uri + "\n";
  }
}

// A bar of `width` cells for the part done, or an even shade where the
// total is not known.
std::string Bar(const DownloadStatus& status, std::size_t width) {
  const std::optional<double> part = downloader::Fraction(status.done, status.total);
  if (!part) return "[" + std::string(width, '-') + "]";
  const auto filled = static_cast<std::size_t>(*part * static_cast<double>(width));
  return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

}  // namespace

// What changed in a download is said: without a terminal, a line for each
// new state and each tenth of the way; a finished one on a terminal too,
// above the bars.
void Sender::Said(Queued& one, const DownloadStatus& status) {
  using messages::Text;
  const bool changed = status.state != one.status.state;
  one.status = status;
  const std::string head = "quenlow-cli: " + one.name + ": ";
  if (status.finished()) {
    if (!changed) return;
    const Text said = status.state == DownloadStatus::State::Complete && !status.path.empty()
                          ? Text::Format(N_("done: %s"), {Text::Verbatim(status.path)})
                          : downloader::StateText(status);
    err_.Write(head + said.localized + "\n");
    return;
  }
  if (err_.terminal()) return;  // drawn as a bar
  const std::optional<double> part = downloader::Fraction(status.done, status.total);
  const int step = part ? static_cast<int>(*part * 10) : 0;
  if (!changed && (status.state != DownloadStatus::State::Active || step <= one.step)) return;
  one.step = step;
  const Text how = downloader::ProgressText(status.done, status.total, status.speed,
                                            status.state == DownloadStatus::State::Active);
  err_.Write(head + Text::Format(N_("%s (%s)"), {downloader::StateText(status), how}).localized + "\n");
}

// On a terminal: a bar for each download under way, redrawn in place.
void Sender::Draw(bool last) {
  if (!err_.terminal()) return;
  constexpr std::size_t kShown = 8;
  std::string text;
  if (drawn_ != 0) text += "\x1b[" + std::to_string(drawn_) + "F\x1b[J";  // back to the first bar, cleared
  drawn_ = 0;
  std::size_t more = 0;
  if (!last) {
    for (const Queued& one : queued_) {
      if (one.status.finished()) continue;
      if (drawn_ == kShown) {
        ++more;
        continue;
      }
      const DownloadStatus& status = one.status;
      const std::optional<double> part = downloader::Fraction(status.done, status.total);
      const std::string percent = part ? std::to_string(static_cast<int>(*part * 100)) + "%" : "";
      text += Bar(status, 20) + " " + percent + " " + one.name + "  " +
              downloader::ProgressText(status.done, status.total, status.speed,
                                       status.state == DownloadStatus::State::Active)
                  .localized +
              "\n";
      ++drawn_;
    }
    if (more != 0) {
      text += messages::Text::Format(N_("and %s more"), {messages::Text::Verbatim(std::to_string(more))}).localized + "\n";
      ++drawn_;
    }
  }
  err_.Write(text);
}

void Sender::Follow(std::chrono::milliseconds every) {
  using messages::Text;
  std::vector<std::string> gids;
  std::vector<Queued*> asked;
  int misses = 0;
  while (true) {
    gids.clear();
    asked.clear();
    for (Queued& one : queued_) {
      if (one.status.finished() || one.lost) continue;
      gids.push_back(one.gid);
      asked.push_back(&one);
    }
    if (gids.empty()) break;
    const downloader::StatusAnswer answer = client_.Follow(gids);
    if (answer.state != downloader::RpcState::Answered) {
      // aria2 busy for a moment is no reason to give up; three seconds of
      // silence are.
      if (++misses < 3) {
        std::this_thread::sleep_for(every);
        continue;
      }
      Draw(true);
      const Text trouble = downloader::Trouble(answer.state, client_.settings().rpc, answer.status);
      err_.Write("quenlow-cli: " + Text::Format(N_("the downloads cannot be followed: %s"), {trouble}).localized + "\n");
      for (Queued* one : asked) {
        out_.Write("lost\t" + trouble.english + "\t" + one->uri + "\n");
        one->lost = true;
      }
      failed_ = true;
      break;
    }
    misses = 0;
    Draw(true);
    for (std::size_t i = 0; i < asked.size(); ++i) {
      // A metalink's, a torrent's description done: its file is followed.
      if (!answer.each[i].followedBy.empty()) {
        asked[i]->gid = answer.each[i].followedBy;
        asked[i]->status = {};
        asked[i]->status.state = DownloadStatus::State::Waiting;
        continue;
      }
      Said(*asked[i], answer.each[i]);
    }
    Draw(false);
    if (std::all_of(asked.begin(), asked.end(), [](const Queued* one) { return one->status.finished(); })) break;
    std::this_thread::sleep_for(every);
  }
  for (const Queued& one : queued_) {
    if (one.lost) continue;  // said as lost
    out_.Write(FinalLine(one.status, one.uri));
    if (one.status.state != DownloadStatus::State::Complete) failed_ = true;
  }
}

}  // namespace quenlow::cli
