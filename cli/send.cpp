#include "cli/send.h"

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

}  // namespace quenlow::cli
