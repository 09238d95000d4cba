// --send: downloads handed to aria2's RPC in batches as they are found, and
// aria2's answer for each written as a line.
#pragma once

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
  // Whether aria2 refused any download, or any was not sent.
  bool failed() const { return failed_; }

 private:
  void Flush();

  downloader::Aria2Client client_;
  BufferedOutput& out_;
  Output& err_;
  std::vector<downloader::Aria2Download> pending_;
  messages::Text stopped_;  // why nothing more is sent, once a batch got no answer
  bool failed_ = false;
};

}  // namespace quenlow::cli
