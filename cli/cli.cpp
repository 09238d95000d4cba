#include "cli/cli.h"

#include "cli/converter.h"
#include "cli/modes.h"
#include "cli/options.h"

#ifndef QUENLOW_VERSION
#define QUENLOW_VERSION "0"
#endif

namespace quenlow::cli {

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
  const int status = !options.encode.empty() ? EncodeAll(options, in, converter, err)
                     : options.scan          ? ScanAll(options, in, converter, buffered, err)
                                             : ConvertAll(options, in, converter, buffered, err);
  buffered.Flush();
  if (buffered.failed()) {
    err.Write("quenlow-cli: " + Localized(N_("cannot write the output")) + "\n");
    return 1;
  }
  return status != 0 || converter.failed() ? 1 : 0;
}

}  // namespace quenlow::cli
