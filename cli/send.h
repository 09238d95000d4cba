// --send: downloads handed to aria2's RPC in batches as they are found, and
// aria2's answer for each written as a line; with --wait, what aria2 queued
// followed until each file is done or failed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "cli/io.h"
#include "downloader/aria2_rpc.h"

namespace quenlow::cli {

class Sender {
 public:
  Sender(downloader::Aria2Client client, BufferedOutput& out, Output& err);

  void Add(downloader::Aria2Download download);
  // Sends what is still held.
  void Finish();
  // Follows what aria2 queued, asking it every `every`, until each download
  // is done or failed: progress on standard error (bars redrawn on a
  // terminal, else a line for each change), then a line for each on the
  // output: done and its path, or failed and why.
  void Follow(std::chrono::milliseconds every = std::chrono::seconds(1));
  // Whether aria2 refused any download, any was not sent, or (followed) any
  // is not on disk.
  bool failed() const { return failed_; }

 private:
  void Flush();
  struct Queued {
    std::string gid, uri, name;  // name: what it is saved as, else its address
    downloader::DownloadStatus status;
    int step = -1;  // the last tenth of its progress said, without a terminal
    bool lost = false;  // aria2 stopped answering before it finished
  };
  void Said(Queued& one, const downloader::DownloadStatus& status);
  void Draw(bool last);

  downloader::Aria2Client client_;
  BufferedOutput& out_;
  Output& err_;
  std::vector<downloader::Aria2Download> pending_;
  std::vector<Queued> queued_;  // what aria2 took, to follow
  std::size_t drawn_ = 0;       // lines of progress drawn last on the terminal
  messages::Text stopped_;  // why nothing more is sent, once a batch got no answer
  bool failed_ = false;
};

}  // namespace quenlow::cli
