/*
 * Turns the argument list into an Options and holds the help text that describes it. Parse walks
 * the arguments once from left to right: ValueOption gets the first look at each one that starts
 * with a dash, then come --, --encode=, the long flags and last the bundled short ones. An option
 * that fits none of them ends the parse with an error text. Once the arguments are read,
 * CheckCombination looks at the filled Options as a whole, so the order of the options has no say
 * in which combinations are refused.
 */
#include "cli/options.h"

#include <algorithm>
#include <iterator>

namespace quenlow::cli {

// The header's extern declaration gives this constant external linkage; a const at namespace scope
// would otherwise be private to this file. Nothing ties the text to the parser, so a new option
// needs its lines here besides a field in Options, a row in kLong or a case in the switch, and its
// rules in CheckCombination.
const char* const Usage = N_(
    "Usage: quenlow-cli [OPTION]... [LINK]...\n"
    "  or:  quenlow-cli --scan [OPTION]... [FILE]...\n"
    "  or:  quenlow-cli --encode=SCHEME [--gbk] [-z] [ADDRESS]...\n"
    "Convert Flashget, Thunder and QQDL links to the addresses they carry, find\n"
    "them in any text, or write them. Each LINK is converted; with none, each line\n"
    "of standard input. A link inside a link is unwrapped, up to 8 levels.\n"
    "A task list (thunderx:// and JSON, as copied, percent-encoded, with HTML\n"
    "references or in Base64) gives one record for each of its tasks; their names\n"
    "and folders are made safe relative paths.\n"
    "\n"
    "Converting:\n"
    "  -w, --as-window   convert as the window does: Flashget links only, nothing\n"
    "                    unwrapped or mended\n"
    "      --strict      treat a warning as an error for its record\n"
    "  -d, --display     write the shortened form the window shows\n"
    "  -z, --null        records on standard input and output end with NUL, not newline\n"
    "\n"
    "Output forms (the default is the address's bytes as decoded):\n"
    "      --utf8        UTF-8 text: an address that is not UTF-8 is read as GB18030\n"
    "      --percent     percent-encode bytes outside printable ASCII, blanks and\n"
    "                    \"<>\\^`{|} (with --utf8: the UTF-8 bytes)\n"
    "      --json        one JSON object per line: record, scheme, chain, address\n"
    "                    (as --utf8), bytes (Base64), display, warnings, error;\n"
    "                    a task also list, task and, where its list gives them,\n"
    "                    name, folder and referer\n"
    "      --aria2       aria2's input file, for aria2c -i -: each address\n"
    "                    percent-encoded, then out= (a task's folder and name, or\n"
    "                    a GBK file name in UTF-8) and referer=; only what aria2\n"
    "                    fetches (http, https, ftp, sftp, magnet) is written:\n"
    "                      quenlow-cli --scan --aria2 page.html | aria2c -i -\n"
    "      --send        send what --aria2 writes to a running aria2 (JSON-RPC),\n"
    "                    and write aria2's answer for each address, one a line:\n"
    "                    queued, aria2's GID and the address; refused, aria2's\n"
    "                    words and the address; or unsent, the reason and the\n"
    "                    address. aria2's address, secret and download folder\n"
    "                    come from the settings the hand-over window keeps\n"
    "      --rpc=URL     aria2's RPC address (http://localhost:6800/jsonrpc)\n"
    "      --rpc-secret-file=FILE  aria2's secret, the first line of FILE (never\n"
    "                    on the command line, where others can see it)\n"
    "      --wait        with --send: follow what aria2 queued until each file is\n"
    "                    done or failed, with progress on standard error; then a\n"
    "                    line for each: done and its path, failed and why,\n"
    "                    removed, or lost (aria2 stopped answering); the exit\n"
    "                    status is 0 only when every file is on disk\n"
    "      --start-aria2  with --send: where no aria2 answers at the default\n"
    "                    address, start Quenlow's own (or use it, where it runs):\n"
    "                    on 127.0.0.1 only, with a random secret no command line\n"
    "                    shows, saving into the download folder, its session kept\n"
    "\n"
    "Scanning:\n"
    "      --scan        read each FILE (standard input with none, or for -) as free\n"
    "                    text and write one record for every whole link found, in\n"
    "                    order; links in HTML attributes and percent-encoded in URLs\n"
    "                    count. A payload ends at its line's end; a link cut short\n"
    "                    (as pages show long links) is reported, not written\n"
    "  -u, --unique      with --scan: write each address once, where first found;\n"
    "                    a 16-byte digest of each is kept, not the address (about\n"
    "                    32 MiB for a million addresses)\n"
    "\n"
    "Writing links:\n"
    "      --encode=SCHEME  write the link of each ADDRESS (or line of standard\n"
    "                    input); SCHEME is flashget, thunder, qqdl or all (the\n"
    "                    three, one per line, in that order)\n"
    "      --gbk         convert each UTF-8 ADDRESS to GB18030 first\n"
    "\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "\n"
    "Mended without guessing: percent-encoded bytes and HTML character references\n"
    "in a link, and the URL-safe symbols - and _. A payload of impossible length or\n"
    "a Thunder text without its AA or ZZ converts with a warning on standard error.\n"
    "One record is written for each one read; a rejected one writes an empty record\n"
    "(or a JSON object with \"error\") and is reported on standard error.\n"
    "Exit status: 0 if every record converted (or every file was scanned), 1 if\n"
    "any did not (or aria2 refused or was not sent any), 2 on a usage error.\n");


namespace {

// The option is passed as an argument, not joined to the text, so the format stays one constant
// whatever was typed.
Text UnknownOption(const std::string& option) { return Text::Format(N_("unknown option '%s'"), {Text::Verbatim(option)}); }

// Why the options do not go together, or null.
const char* CheckCombination(const Options& o) {
  // textForm() covers --utf8, --percent, --json, --aria2 and --send here, so a form added there is
  // refused with --encode too. --unique and the --rpc group pass this test but fail further down,
  // as --scan and --send are ruled out by then.
  if (!o.encode.empty()) {
    if (o.window || o.scan || o.display || o.strict || o.textForm()) {
      return N_("--encode goes only with --gbk and -z");
    }
  } else if (o.gbk) {
    return N_("--gbk goes only with --encode");
  }
  if (o.scan && o.window) return N_("--scan finds every scheme; it does not go with --as-window");
  if (o.unique && !o.scan) {
    return N_("--unique goes only with --scan: records keep one output record for each input record");
  }
  // The first rule broken gives the message: --aria2 --json --percent is told to drop --percent,
  // and after that the next rule refuses --json.
  if (o.json && o.percent) return N_("--json writes the address as UTF-8 text; drop --percent");
  if (o.aria2 && (o.json || o.utf8 || o.percent || o.display || o.null || o.window)) {
    return N_("--aria2 writes aria2's input file; it goes with --scan, --unique and --strict only");
  }
  // The same list as for --aria2, with --aria2 itself added, so the two cannot be given together.
  // An output form that does not suit one belongs in both lists.
  if (o.send && (o.aria2 || o.json || o.utf8 || o.percent || o.display || o.null || o.window)) {
    return N_("--send sends what --aria2 writes; it goes with --scan, --unique, --strict, --rpc, "
              "--rpc-secret-file, --wait and --start-aria2 only");
  }
  // An empty string stands for "not given" here, which holds because ValueOption reports an empty
  // value as an error.
  if ((!o.rpc.empty() || !o.rpcSecretFile.empty() || o.wait || o.startAria2) && !o.send) {
    return N_("--rpc, --rpc-secret-file, --wait and --start-aria2 go only with --send");
  }
  return nullptr;
}

// The value of `--name=VALUE` or `--name VALUE` at `args[i]`, moving `i` past
// it; false when `args[i]` is not that option.
bool ValueOption(const std::vector<std::string>& args, std::size_t& i, std::string_view name, std::string& value,
                 Text& error) {
  const std::string& arg = args[i];
  // The size test comes first so that arg[name.size()] is a character of the argument. The test
  // for '=' keeps a name from matching a longer one: with --rpc, the character after the name in
  // --rpc-secret-file=FILE is '-', so the argument is left for the second call.
  if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
  } else if (arg == name) {
    if (i + 1 >= args.size()) {
      error = Text::Format(N_("%s needs a value"), {Text::Verbatim(std::string(name))});
      // True although there is no value: the option was recognised, and `error` carries the
      // reason. False would send Parse on to its other branches, which would call the option
      // unknown.
      return true;
    }
    // The next argument is taken whatever it looks like, so --rpc --wait makes --wait the value.
    // Moving `i` keeps Parse's loop from reading the value again as an option or operand.
    value = args[++i];
  } else {
    return false;
  }
  // Both --rpc= and an empty next argument end here.
  if (value.empty()) error = Text::Format(N_("%s needs a value"), {Text::Verbatim(std::string(name))});
  return true;
}

}  // namespace

// Fields are filled as the arguments are read, so after an error `options` holds whatever came
// before it. Flags are set but not cleared and operands are appended, so a caller should pass a
// fresh Options.
Text Parse(const std::vector<std::string>& args, Options& options) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone - count as operands, which is how - reaches ScanAll as standard
    // input. The size test also guards arg[0] here and arg[1] below.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.operands.push_back(arg);
      continue;
    }
    Text error;
    // The || stops at the first call that recognises the argument, so `i` moves at most once for
    // it.
    if (ValueOption(args, i, "--rpc", options.rpc, error) ||
        ValueOption(args, i, "--rpc-secret-file", options.rpcSecretFile, error)) {
      if (!error.empty()) return error;
    } else if (arg == "--") {
      // Must be tested before the branch for a second dash, where -- would be looked up in kLong
      // and refused. A second -- is an operand.
      optionsEnded = true;
    } else if (arg.rfind("--encode=", 0) == 0) {
      // 9 is the length of "--encode=".
      const std::string name = arg.substr(9);
      // A repeated --encode replaces the earlier one: --encode=all --encode=thunder writes thunder
      // links alone.
      options.encode.clear();
      for (const links::Scheme scheme : links::Schemes) {
        // Walking Schemes gives "all" its output order; a name that matches no scheme leaves the
        // list empty, which is the error below.
        if (name == "all" || name == links::SchemeName(scheme)) options.encode.push_back(scheme);
      }
      if (options.encode.empty()) {
        return Text::Format(N_("unknown scheme '%s' for --encode (flashget, thunder, qqdl or all)"),
                            {Text::Verbatim(name)});
      }
    } else if (arg[1] == '-') {
      // Ties each name to the field it sets, so a plain switch needs a row and no code of its own.
      // The whole argument must match: --json=1 is unknown.
      static const std::pair<std::string_view, bool Options::*> kLong[] = {
          {"--display", &Options::display}, {"--null", &Options::null},     {"--help", &Options::help},
          {"--version", &Options::version}, {"--as-window", &Options::window}, {"--strict", &Options::strict},
          {"--utf8", &Options::utf8},       {"--percent", &Options::percent}, {"--json", &Options::json},
          {"--scan", &Options::scan},       {"--gbk", &Options::gbk},         {"--unique", &Options::unique},
          {"--aria2", &Options::aria2},     {"--send", &Options::send},       {"--wait", &Options::wait},
          {"--start-aria2", &Options::startAria2}};
      const auto* found = std::find_if(std::begin(kLong), std::end(kLong),
                                       [&](const auto& option) { return option.first == arg; });
      if (found == std::end(kLong)) {
        // A bare --encode gets here because the branch above wants the '='. Unlike --rpc it does
        // not take the next argument, so --encode thunder is an error too.
        return arg == "--encode"
                   ? Text::Fixed(N_("--encode needs a scheme: --encode=flashget, thunder, qqdl or all"))
                   : UnknownOption(arg);
      }
      options.*(found->second) = true;
    } else {
      // Letters can be bundled: -dz sets display and null. In -dx, display is already set when x
      // is refused, and the message names -x rather than the whole bundle.
      for (const char c : std::string_view(arg).substr(1)) {
        switch (c) {
          case 'd': options.display = true; break;
          case 'z': options.null = true; break;
          case 'w': options.window = true; break;
          case 'h': options.help = true; break;
          case 'V': options.version = true; break;
          case 'u': options.unique = true; break;
          default: return UnknownOption(std::string{'-', c});
        }
      }
    }
  }
  // Waits for the end of the loop because a later argument can complete a pair, as in --unique
  // --scan. --help does not skip it.
  const char* conflict = CheckCombination(options);
  return conflict != nullptr ? Text::Fixed(conflict) : Text{};
}

}  // namespace quenlow::cli
