/*
 * Turns a command line into one run and its exit status. Help and version are answered at once;
 * otherwise a converter writes through one buffered output, and --send adds a sender on the same
 * buffer, set up before any input is read. One of three modes then works through the input, after
 * which the sender finishes, the buffer is flushed and the failures of all parts are folded into
 * the status.
 */
#include "cli/cli.h"

#include <optional>

#include "cli/converter.h"
#include "cli/modes.h"
#include "cli/options.h"
#include "cli/send.h"
#include "downloader/own_aria2.h"
#include "downloader/settings.h"

#ifndef QUENLOW_VERSION
// Must be a string literal, since Run joins it to its neighbours by literal concatenation.
#define QUENLOW_VERSION "0"
#endif

namespace quenlow::cli {
namespace {

// aria2's settings for --send: those the hand-over window keeps, with the
// address and the secret the options give. False, said, when a file named
// cannot be read.
bool Aria2SettingsFor(const Options& options, downloader::Aria2Settings& settings, Output& err) {
  const std::string file = downloader::SettingsFile();
  std::string error;
  settings = downloader::LoadSettings(file, &error);
  if (!error.empty()) {
    err.Write("quenlow-cli: " +
              Text::Format(N_("cannot read the settings in %s: %s"),
                           {Text::Verbatim(file), Text::Verbatim(error)})
                  .localized +
              "\n");
    return false;
  }
  if (!options.rpc.empty()) settings.rpc = options.rpc;
  if (!options.rpcSecretFile.empty()) {
    settings.secret = downloader::ReadSecretFile(options.rpcSecretFile, &error);
    if (!error.empty()) {
      err.Write("quenlow-cli: " +
                Text::Format(N_("cannot read the secret in %s: %s"),
                             {Text::Verbatim(options.rpcSecretFile), Text::Verbatim(error)})
                    .localized +
                "\n");
      return false;
    }
  }
  return true;
}

// --start-aria2: where nothing answers at the default address, the aria2 of
// Quenlow's own, found or started; never where the user named an address.
bool UseOwnAria2(downloader::Aria2Settings& settings, Output& err) {
  // A plain text comparison: an address from the settings file counts as named too, if it differs
  // from the default.
  if (settings.rpc != downloader::DefaultRpc) return true;
  if (downloader::Aria2Client(settings).Test().state != downloader::RpcState::Unreachable) return true;
  downloader::OwnAria2 own = downloader::FindOrStartOwnAria2(settings.dir);
  err.Write("quenlow-cli: " + downloader::OwnAria2Said(own).localized + "\n");
  if (!own.usable()) return false;
  // The next assignment replaces the settings whole, so a chosen directory is carried over first;
  // an empty one leaves the directory that came with own.
  if (!settings.dir.empty()) own.settings.dir = settings.dir;
  settings = own.settings;
  return true;
}

}  // namespace

int Run(const std::vector<std::string>& args, Input& in, Output& out, Output& err) {
  Options options;
  if (const Text error = Parse(args, options); !error.empty()) {
    err.Write("quenlow-cli: " + error.localized + "\n" + Localized(N_("Try 'quenlow-cli --help'.")) + "\n");
    return 2;
  }
  if (options.help) return out.WriteText(Localized(Usage)) ? 0 : 1;
  if (options.version) return out.Write("quenlow-cli " QUENLOW_VERSION "\n") ? 0 : 1;

  BufferedOutput buffered(out);
  Converter converter(options, buffered, err);
  std::optional<Sender> sender;
  if (options.send) {
    downloader::Aria2Settings settings;
    if (!Aria2SettingsFor(options, settings, err)) return 2;
    if (options.startAria2 && !UseOwnAria2(settings, err)) return 1;
    sender.emplace(downloader::Aria2Client(std::move(settings)), buffered, err);
    // The converter gets a pointer into the optional, so sender must stay in place until the
    // conversion ends.
    converter.SendTo(&*sender);
  }
  const int status = !options.encode.empty() ? EncodeAll(options, in, converter, err)
                     : options.scan          ? ScanAll(options, in, converter, buffered, err)
                                             : ConvertAll(options, in, converter, buffered, err);
  if (sender) {
    sender->Finish();
    if (options.wait) {
      buffered.Flush();  // what was queued is known before it is followed
      sender->Follow();
    }
  }
  // A write error may surface only when the buffer empties, so the flush comes before failed() is
  // asked.
  buffered.Flush();
  if (buffered.failed()) {
    err.Write("quenlow-cli: " + Localized(N_("cannot write the output")) + "\n");
    return 1;
  }
  // The || terms bind before ?:, so a nonzero status from a mode comes out as 1; 2 is returned
  // only before the conversion starts.
  return status != 0 || converter.failed() || (sender && sender->failed()) ? 1 : 0;
}

}  // namespace quenlow::cli
