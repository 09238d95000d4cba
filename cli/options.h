// quenlow-cli's command line: what it asks for, and its help text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "links/link_reader.h"
#include "messages/messages.h"

namespace quenlow::cli {

using messages::Text;

struct Options {
  bool display = false;
  bool null = false;
  bool help = false;
  bool version = false;
  bool window = false;
  bool strict = false;
  bool utf8 = false;
  bool percent = false;
  bool json = false;
  bool scan = false;
  bool unique = false;
  bool gbk = false;
  bool aria2 = false;
  bool send = false;           // --send: what --aria2 writes, sent to aria2's RPC
  bool startAria2 = false;     // --start-aria2: Quenlow's own aria2 where none answers
  bool wait = false;           // --wait: what --send queued, followed until each is done or failed
  std::string rpc;             // --rpc: where aria2 listens (else the settings')
  std::string rpcSecretFile;   // --rpc-secret-file: the file holding its secret
  std::vector<links::Scheme> encode;  // --encode: the schemes to write, in order
  std::vector<std::string> operands;  // links, addresses or files; none: standard input

  char separator() const { return null ? '\0' : '\n'; }
  // The address is rewritten as text, so it must be held whole.
  bool textForm() const { return utf8 || percent || json || aria2 || send; }
};

// Reads `args` (without the program name) into `options`. Returns an error
// text, or empty when they parse and go together.
Text Parse(const std::vector<std::string>& args, Options& options);

// The --help text, in English (marked for translation).
extern const char* const Usage;

}  // namespace quenlow::cli
