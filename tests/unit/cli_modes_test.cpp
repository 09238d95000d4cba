// quenlow-cli beyond the window's conversion: the three schemes, the output
// forms, writing links and scanning text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "conversion/charset.h"
#include "conversion/display.h"
#include "tests/unit/base64_encode.h"

namespace quenlow::cli {
namespace {

struct Result {
  int status;
  std::string out, err;
};

// Runs the command line in this process, with `args` holding no program name and `input` standing
// in for standard input. Both outputs are kept apart, so that a test can check that messages never
// mix with the addresses.
Result RunWith(const std::vector<std::string>& args, const std::string& input = "") {
  StringInput in(input);
  StringOutput out, err;
  const int status = cli::Run(args, in, out, err);
  return {status, out.text, err.text};
}

std::string B64(std::string_view bytes) { return test::EncodeBase64(bytes); }
// The address sits between two markers inside the Base64. The "&18" behind it is no part of what
// --encode writes, so EncodesAndReadsBack cuts these three characters off again.
std::string Fg(std::string_view a) { return "Flashget://" + B64("[FLASHGET]" + std::string(a) + "[FLASHGET]") + "&18"; }
// "AA" and "ZZ" wrap the address before encoding; the cases that want a warning build the link by
// hand without "ZZ".
std::string Th(std::string_view a) { return "thunder://" + B64("AA" + std::string(a) + "ZZ"); }
std::string Qq(std::string_view a) { return "qqdl://" + B64(a); }

const std::string kHttp = "http://example.com/a.zip";
const std::string kGbk = "http://dl.example.cn/\xd6\xd0\xce\xc4.rar";  // 中文 in GBK
// The same address as kGbk in the other encoding: what --utf8 makes of kGbk, and what --gbk turns
// back into it.
const std::string kGbkAsUtf8 = "http://dl.example.cn/中文.rar";

TEST(CliModes, ConvertsEachSchemeAndUnwraps) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out, err;
    int status;
  };
  // A refused record still writes its empty line, so output lines stay matched to records, and the
  // records after it are converted. In the last case %2B becomes '+', and the four symbols "+YWJ"
  // give the bytes F9 85 89 after "abc"; with -w the escape is left alone and only "abc" comes
  // out.
  const std::vector<Case> cases = {
      {"three schemes", {Fg(kHttp), Th(kHttp), Qq(kHttp)}, kHttp + "\n" + kHttp + "\n" + kHttp + "\n", "", 0},
      {"nested", {Th(Fg(kHttp)), Qq(Th(Fg(kHttp)))}, kHttp + "\n" + kHttp + "\n", "", 0},
      {"warning keeps the status", {"thunder://" + B64("AA" + kHttp)}, kHttp + "\n",
       "quenlow-cli: record 1: warning: the Thunder text does not end with \"ZZ\"\n", 0},
      {"strict makes it an error", {"--strict", "thunder://" + B64("AA" + kHttp), Qq("x")}, "\nx\n",
       "quenlow-cli: record 1: the Thunder text does not end with \"ZZ\" (an error with --strict)\n", 1},
      {"as the window: thunder is no link", {"-w", Th(kHttp), Fg(kHttp)}, "\n" + kHttp + "\n",
       "quenlow-cli: record 1: 链接不合法，应该为“Flashget://”形式\n", 1},
      {"as the window: nothing unwrapped", {"-w", "Flashget://" + B64(Qq(kHttp))}, Qq(kHttp) + "\n", "", 0},
      {"as the window: nothing mended", {"-w", "Flashget://YWJj%2B"}, "abc\n", "", 0},
      {"mended", {"Flashget://YWJj%2BYWJ"}, "abc\xf9\x85\x89\n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = RunWith(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
  // Nine wrappings, one more than the eight levels that reading follows. The record is refused as
  // a whole: its line is empty and does not show the address reached so far.
  std::string deep = kHttp;
  for (int i = 0; i < 9; ++i) deep = Qq(deep);
  const Result tooDeep = RunWith({deep});
  EXPECT_EQ(tooDeep.out, "\n");
  EXPECT_EQ(tooDeep.err, "quenlow-cli: record 1: links nested more than 8 levels deep\n");
  EXPECT_EQ(tooDeep.status, 1);
}

TEST(CliModes, WritesTheOutputForms) {
  // Holds a space, a quote and angle brackets, which --percent must escape, next to ':' and '/',
  // which it must leave as they are.
  const std::string spaced = "http://a/b c\"d<e>.zip";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  // The order of steps shows in the bytes. --percent alone escapes the GBK bytes, so 中 is %D6%D0;
  // with --utf8 the conversion comes first and it is %E4%B8%AD. For -d the address is shortened as
  // decoded bytes and only then converted, which is why the expected text calls ShortenForDisplay
  // inside AsUtf8.
  const std::vector<Case> cases = {
      {"bytes as decoded", {Th(kGbk)}, kGbk + "\n"},
      {"utf8 from GBK", {"--utf8", Th(kGbk)}, kGbkAsUtf8 + "\n"},
      {"utf8 stays", {"--utf8", Qq(kGbkAsUtf8)}, kGbkAsUtf8 + "\n"},
      {"not GB18030 either", {"--utf8", Qq("a\x80z")}, "a\xef\xbf\xbdz\n"},
      {"percent", {"--percent", Th(kGbk), Qq(spaced)},
       "http://dl.example.cn/%D6%D0%CE%C4.rar\nhttp://a/b%20c%22d%3Ce%3E.zip\n"},
      {"percent of utf8", {"--utf8", "--percent", Th(kGbk)}, "http://dl.example.cn/%E4%B8%AD%E6%96%87.rar\n"},
      {"display of utf8", {"-d", "--utf8", Qq(kGbk + std::string(40, 'x'))},
       charset::AsUtf8(ShortenForDisplay(kGbk + std::string(40, 'x'), DisplayLimit)) + "\n"},
      {"percent keeps a line break out", {"--percent", Qq("a\nb")}, "a%0Ab\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = RunWith(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // --utf8 does not lift the ban on line breaks: "a\nb" would take two lines of output, so it is
  // refused, while --percent above can write it as "a%0Ab".
  const Result broken = RunWith({"--utf8", Qq("a\nb"), Qq("c")});
  EXPECT_EQ(broken.out, "\nc\n");
  EXPECT_EQ(broken.status, 1);
}

// Parses one JSON value from each line. A line that is not JSON makes parse throw, which fails the
// test; text after the last line break is not parsed, but is caught by the check on `at`.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(nlohmann::json::parse(text.substr(at, end - at)));
  }
  EXPECT_EQ(at, text.size()) << "output ends in a line";
  return lines;
}

TEST(CliModes, JsonLinesDescribeEachRecord) {
  // Three records from standard input: a nested link, a line with no link, and a Thunder link
  // without its "ZZ". The second alone makes the status 1.
  const Result r = RunWith({"--json"}, Th(Fg(kGbk)) + "\nnothing\n" + "thunder://" + B64("AAx") + "\n");
  EXPECT_EQ(r.status, 1);
  const std::vector<nlohmann::json> lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["record"], 1);
  EXPECT_EQ(lines[0]["scheme"], "thunder");
  // The chain runs from the outermost link inwards, and `scheme` is its first entry.
  EXPECT_EQ(lines[0]["chain"], nlohmann::json({"thunder", "flashget"}));
  EXPECT_EQ(lines[0]["address"], kGbkAsUtf8);
  // JSON strings are UTF-8, so `address` holds the converted text and `bytes` the decoded GBK
  // bytes in Base64, from which the exact address can be recovered.
  EXPECT_EQ(lines[0]["bytes"], B64(kGbk));
  EXPECT_EQ(lines[0]["display"], "http://dl.example.cn/中文.rar");
  EXPECT_EQ(lines[0]["warnings"], nlohmann::json::array());
  EXPECT_FALSE(lines[0].contains("error"));
  EXPECT_EQ(lines[1]["record"], 2);
  EXPECT_TRUE(lines[1]["error"].get<std::string>().starts_with("no Flashget, Thunder or QQDL link"));
  EXPECT_FALSE(lines[1].contains("address"));
  // A warning does not withhold the address: "AAx" still gives "x".
  EXPECT_EQ(lines[2]["address"], "x");
  EXPECT_EQ(lines[2]["warnings"], nlohmann::json({"the Thunder text does not end with \"ZZ\""}));
  // Here the "://" itself is percent-encoded, so the link is recognized only once it is mended.
  const std::vector<nlohmann::json> mended = JsonLines(RunWith({"--json", "qqdl%3A%2F%2FYWJj"}).out);
  EXPECT_EQ(mended.at(0)["mended"], nlohmann::json({"percent-encoding"}));
}

TEST(CliModes, EncodesAndReadsBack) {
  const Result all = RunWith({"--encode=all", kHttp});
  // With "all" the links come in a fixed order, flashget, thunder, qqdl, each on its own line.
  EXPECT_EQ(all.out, Fg(kHttp).substr(0, Fg(kHttp).size() - 3) + "\n" + Th(kHttp) + "\n" + Qq(kHttp) + "\n");
  EXPECT_EQ(all.status, 0);
  // Addresses from standard input, a CR LF line among them.
  EXPECT_EQ(RunWith({"--encode=qqdl"}, "a\r\nb\n").out, Qq("a") + "\n" + Qq("b") + "\n");
  // The argument is UTF-8; --gbk converts it before encoding, so the link equals the one built
  // from the GBK bytes.
  EXPECT_EQ(RunWith({"--encode=thunder", "--gbk", kGbkAsUtf8}).out, Th(kGbk) + "\n");

  // Any bytes at all go there and back, through each scheme.
  std::mt19937 random(11);
  for (int n = 0; n < 200; ++n) {
    std::string address(random() % 40, '\0');
    for (char& c : address) c = static_cast<char>(1 + random() % 255);  // NUL ends a record
    // Such an address cannot be written as a flashget link, as the first refusal below shows.
    if (address.find("[FLASHGET]") != std::string::npos) continue;
    // With -z the links end in NUL, so this output can be fed straight back as records, and
    // addresses that hold line breaks are allowed.
    const Result links = RunWith({"-z", "--encode=all", address});
    ASSERT_EQ(links.status, 0) << links.err;
    const Result back = RunWith({"-z"}, links.out);
    // A random address that happens to begin like a link is unwrapped: refused above.
    EXPECT_EQ(back.out, address + '\0' + address + '\0' + address + '\0');
  }

  struct Refusal {
    const char* name;
    std::vector<std::string> args;
    std::string out, err;
  };
  // With "all" a refusal by one scheme leaves an empty line in that link's place and the other two
  // are still written. An address that --gbk cannot convert fails before any scheme is tried:
  // three empty lines, but one message.
  const std::vector<Refusal> refusals = {
      {"a marker in a flashget address", {"--encode=all", "a[FLASHGET]b"}, "\n" + Th("a[FLASHGET]b") + "\n" + Qq("a[FLASHGET]b") + "\n",
       "quenlow-cli: record 1: cannot be written as a flashget link: the address holds \"[FLASHGET]\", which reading removes\n"},
      {"a link as the address", {"--encode=qqdl", Th(kHttp)}, "\n",
       "quenlow-cli: record 1: cannot be written as a qqdl link: the address is itself a link, which reading would unwrap\n"},
      {"not UTF-8 for --gbk", {"--encode=all", "--gbk", kGbk}, "\n\n\n",
       "quenlow-cli: record 1: the address is not UTF-8 text, which --gbk converts\n"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    const Result result = RunWith(r.args);
    EXPECT_EQ(result.out, r.out);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(result.status, 1);
  }
}

// Binary mode keeps the line ends as given. The stream is a temporary, closed at the end of its
// statement, so the file is complete when the path is returned. The caller removes it.
std::string TempFile(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + "quenlow-cli-" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(CliModes, ScansTextAndFiles) {
  // The second link is percent-encoded inside another address's query. Its text is 18 bytes, so
  // its Base64 is exactly 24 symbols without padding, and the "&amp;" after it must end the link.
  const std::string page =
      "<p><a href=\"" + Th("http://a/1.zip") + "\">1</a>\n"
      "<a href=\"http://go/?to=thunder%3A%2F%2F" + test::EncodeBase64("AAhttp://a/2.zipZZ").substr(0, 24) +
      "&amp;x=1\">2</a> " + Qq(Fg(kGbk)) + "</p>\n";
  const Result text = RunWith({"--scan", "--utf8"}, page);
  EXPECT_EQ(text.out, "http://a/1.zip\nhttp://a/2.zip\n" + kGbkAsUtf8 + "\n");
  EXPECT_EQ(text.status, 0) << text.err;

  const std::string one = TempFile("one.html", page);
  const std::string none = TempFile("none.txt", "no links here\n");
  const std::string missing = testing::TempDir() + "quenlow-cli-missing.txt";
  // A file that cannot be opened does not stop the scan. It is reported both on the error output
  // and as a JSON line in its turn, and makes the status 1; the file without links adds no line.
  const Result files = RunWith({"--scan", "--json", one, missing, none});
  EXPECT_EQ(files.status, 1);
  EXPECT_EQ(files.err, "quenlow-cli: " + missing + ": cannot open: No such file or directory\n");
  const std::vector<nlohmann::json> lines = JsonLines(files.out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["file"], one);
  EXPECT_EQ(lines[0]["line"], 1);
  EXPECT_EQ(lines[0]["column"], 13);
  EXPECT_EQ(lines[1]["line"], 2);
  EXPECT_EQ(lines[1]["column"], 24);
  EXPECT_EQ(lines[2]["chain"], nlohmann::json({"qqdl", "flashget"}));
  EXPECT_EQ(lines[2]["record"], 3);
  EXPECT_EQ(lines[3]["file"], missing);
  EXPECT_TRUE(lines[3].contains("error"));

  // Finding nothing is no failure. Only --json says so, with one line of totals in place of the
  // links.
  const Result nothing = RunWith({"--scan", "--json", none});
  EXPECT_EQ(nothing.status, 0);
  EXPECT_EQ(nothing.out, "{\"files\":1,\"found\":0}\n");
  const Result quiet = RunWith({"--scan", none});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  std::remove(one.c_str());
  std::remove(none.c_str());
}

// A list of links, one a line, is the most common text there is: scanned, it
// gives exactly what converting its lines as records gives.
TEST(CliModes, ScanningAListGivesWhatConvertingItsLinesGives) {
  std::vector<std::string> links;
  for (const std::string& address : {kHttp, kGbk, std::string("http://17.duote.com/duotevb6.exe")}) {
    const std::string th = "thunder://" + B64("AA" + address + "ZZ");
    // The last form drops the padding. kHttp makes 28 bytes with "AA" and "ZZ", so its link ends
    // in "==" to be cut.
    links.insert(links.end(), {Fg(address), th, Qq(address), Th(Fg(address)), th.substr(0, th.find('='))});
    // Where there is no padding, find gives npos and substr keeps the whole link, as for kHttp,
    // whose 24 bytes fill their groups.
    links.push_back(Qq(address).substr(0, Qq(address).find('=')));
  }
  // Whole links holding no address, as real lists have them: a bare hash, markup.
  const std::size_t firstWithout = links.size();
  for (const std::string held : {"bb1dcfeeb503f267aee65427d9c1d72e", "<img src=x onerror=alert(1)>"}) {
    links.insert(links.end(), {Th(held), Fg(held), Qq(Th(held))});
  }
  std::string warnings;
  for (std::size_t i = firstWithout; i < links.size(); ++i) {
    warnings += "quenlow-cli: (standard input):" + std::to_string(i + 1) +
                ":1: warning: the link holds no network address\n";
  }
  for (const std::string_view end : {"\n", "\r\n"}) {
    std::string list;
    for (const std::string& link : links) list += link + std::string(end);
    for (const std::vector<std::string>& form :
         std::vector<std::vector<std::string>>{{}, {"--utf8"}, {"--utf8", "--percent"}, {"-d"}}) {
      SCOPED_TRACE((form.empty() ? "bytes" : form.back()) + (end.size() == 2 ? ", CRLF" : ", LF"));
      std::vector<std::string> scan = form;
      scan.push_back("--scan");
      const Result scanned = RunWith(scan, list);
      const Result records = RunWith(form, list);
      EXPECT_EQ(scanned.out, records.out);
      EXPECT_EQ(scanned.err, warnings);
      // Only scanning warns of a link without an address; read as a record, the same link passes
      // silently.
      EXPECT_EQ(records.err, "");
      // Equal outputs could both lack lines, so the count is checked as well.
      EXPECT_EQ(std::count(scanned.out.begin(), scanned.out.end(), '\n'), static_cast<long>(links.size()));
    }
    const std::vector<nlohmann::json> scanned = JsonLines(RunWith({"--scan", "--json"}, list).out);
    const std::vector<nlohmann::json> records = JsonLines(RunWith({"--json"}, list).out);
    ASSERT_EQ(scanned.size(), records.size());
    for (std::size_t i = 0; i < scanned.size(); ++i) {
      EXPECT_EQ(scanned[i]["address"], records[i]["address"]);
      EXPECT_EQ(scanned[i]["chain"], records[i]["chain"]);
      EXPECT_EQ(scanned[i]["line"], i + 1);
      // The braces make an array of one string, so the comparison below is with the entire list of
      // warnings.
      const nlohmann::json noAddress = {"the link holds no network address"};
      EXPECT_EQ(scanned[i]["warnings"] == noAddress, i >= firstWithout) << scanned[i];
    }
    EXPECT_EQ(RunWith({"--scan"}, list).status, 0);
    EXPECT_EQ(RunWith({"--scan", "--strict"}, list).status, 1);
  }
  // A link that needs the next line is cut short in free text, whole in a record.
  const std::string wrapped = Th(kHttp).substr(0, 24) + "\n" + Th(kHttp).substr(24);
  EXPECT_EQ(RunWith({wrapped}).out, kHttp + "\n");
  const Result cut = RunWith({"--scan"}, wrapped);
  EXPECT_EQ(cut.out, "");
  EXPECT_EQ(cut.err, "quenlow-cli: (standard input):1:1: warning: the Thunder text does not end with \"ZZ\", cut short\n");
}

// A forum page shows each long link twice: whole in its href and cut to its
// first characters as visible text. Only whole links reach the downloader.
TEST(CliModes, ScanWritesNoLinkCutShort) {
  const std::string files = "http://dl.example.com/files/2024/";
  // One link for each scheme, with the qqdl one nested, since a bare qqdl link has no end marker
  // to miss.
  const std::vector<std::string> whole = {Th(files + "1.zip"), Fg(files + "2.zip"), Qq(Th(files + "3.zip"))};
  std::string page;
  std::vector<std::string> expectedErr;
  int line = 0;
  for (const std::string& link : whole) {
    for (const std::size_t length : {20, 40}) {
      for (const std::string_view ellipsis : {"\u2026", "..."}) {
        // Counted before use, so lines start at 1. Three links, two lengths and two ellipses make
        // twelve lines.
        ++line;
        page += "<a href=\"" + link + "\">" + link.substr(0, length) + std::string(ellipsis) + "</a>\n";
        // The visible copy starts after `<a href="`, the link and `">`, which is 11 characters
        // more than the link, so its column is 12 plus the link's length.
        expectedErr.push_back("quenlow-cli: (standard input):" + std::to_string(line) + ":" +
                              std::to_string(12 + link.size()) + ": warning: ");
      }
    }
  }
  const Result r = RunWith({"--scan"}, page);
  EXPECT_EQ(r.status, 0);
  std::string expectedOut;
  // Each link fills four lines in a row: i from 0 to 3 gives 1.zip, and 8 to 11 gives 3.zip.
  for (int i = 0; i < 12; ++i) expectedOut += files + std::to_string(1 + i / 4) + ".zip\n";
  EXPECT_EQ(r.out, expectedOut);
  std::vector<std::string> errLines;
  for (std::size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1) {
    errLines.push_back(r.err.substr(at, end - at));
  }
  ASSERT_EQ(errLines.size(), expectedErr.size()) << r.err;
  // The wording in between depends on the scheme, so only the place at the start and the 11
  // characters of ", cut short" at the end are compared.
  for (std::size_t i = 0; i < errLines.size(); ++i) {
    EXPECT_EQ(errLines[i].rfind(expectedErr[i], 0), 0u) << errLines[i];
    EXPECT_EQ(errLines[i].substr(errLines[i].size() - 11), ", cut short");
  }
  // --strict makes them errors; --json writes each with its error.
  EXPECT_EQ(RunWith({"--scan", "--strict"}, page).status, 1);
  const std::vector<nlohmann::json> lines = JsonLines(RunWith({"--scan", "--json"}, page).out);
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0]["address"], files + "1.zip");
  EXPECT_FALSE(lines[1].contains("address"));
  EXPECT_EQ(lines[1]["error"], "the Thunder text does not end with \"ZZ\", cut short");
  EXPECT_EQ(lines[1]["line"], 1);
}

TEST(CliModes, UniqueWritesEachAddressOnceWhereFirstFound) {
  const std::string redirect =
      "http://go/?to=" + std::string("thunder%3A%2F%2F") + B64("AAhttp://a/1.zipZZ").substr(0, 24);
  // Eight links but three addresses. 1.zip comes as thunder, percent-encoded thunder and flashget,
  // so links must be compared by the address they hold, not by their text.
  const std::string page = "<a href=\"" + Th("http://a/1.zip") + "\">" + Th("http://a/1.zip") + "</a>\n" +
                           "<a href=\"" + Qq("http://a/2.zip") + "\">" + redirect + "</a> " +
                           Fg("http://a/1.zip") + " " + Qq("http://a/2.zip") + " " + Th(kGbk) + " " + Qq(kGbk);
  const Result all = RunWith({"--scan"}, page);
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 8);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--scan", "-u"}, {"--unique", "--scan", "--utf8"}}) {
    const Result r = RunWith(args, page);
    // The list of three arguments is the one with --utf8.
    EXPECT_EQ(r.out, "http://a/1.zip\nhttp://a/2.zip\n" + (args.size() == 3 ? kGbkAsUtf8 : kGbk) + "\n");
    EXPECT_EQ(r.status, 0);
  }
  const std::vector<nlohmann::json> lines = JsonLines(RunWith({"--scan", "-u", "--json"}, page).out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1]["line"], 2);
  // A usage error, with status 2: nothing is converted, although the link itself is good.
  const Result refused = RunWith({"-u"}, Th(kHttp));
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("--unique goes only with --scan"), std::string::npos);
}

TEST(CliModes, RefusesOptionsThatDoNotGoTogether) {
  // Options that clash, lack a value or need another option are refused before any record is read:
  // status 2 and no output at all, unlike a refused record, which gives status 1 and leaves an
  // empty line.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--encode=flashget", "--scan"}, {"--encode=x"}, {"--encode"}, {"--gbk", "x"},
           {"--scan", "-w"}, {"--json", "--percent"}, {"--encode=all", "--json"}, {"--unique"},
           {"--encode=all", "-u"}}) {
    SCOPED_TRACE(args[0]);
    const Result r = RunWith(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Try 'quenlow-cli --help'"), std::string::npos);
  }
}

}  // namespace
}  // namespace quenlow::cli
