#include "cli/cli.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <sstream>
#include <string>
#include <vector>

#include "conversion/link_conversion.h"

namespace quenlow::cli {
namespace {

struct Result {
  int status;
  std::string out, err;
};

Result RunWith(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = cli::Run(args, in, out, err);
  return {status, out.str(), err.str()};
}

const std::string kAbc = "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=&1";
const std::string kLong =  // 70-byte address
    "Flashget://W0ZMQVNIR0VUXWh0dHA6Ly9leGFtcGxlLmNvbS94eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4"
    "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHhbRkxBU0hHRVRd";
const std::string kLongAddress = "http://example.com/" + std::string(51, 'x');
// Decodes to "a\nb".
const std::string kLineBreak = "Flashget://YQpi";

TEST(Cli, ConvertsRecordsInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input, out;
    int status;
  };
  const std::vector<Case> cases = {
      {"arguments", {kAbc, "flashget://YWJj"}, "", "abc\nabc\n", 0},
      {"lines", {}, kAbc + "\n" + kLong + "\n", "abc\n" + kLongAddress + "\n", 0},
      {"crlf lines, last unterminated", {}, kAbc + "\r\n" + kAbc, "abc\nabc\n", 0},
      {"empty input", {}, "", "", 0},
      {"display", {"-d", kLong}, "", kLongAddress.substr(0, 14) + "  .....  " +
                                          kLongAddress.substr(45) + "\n", 0},
      {"null records", {"-z"}, kAbc + '\0' + kLineBreak + '\0', std::string("abc\0a\nb\0", 8), 0},
      {"null records, combined flags", {"-zd"}, kAbc, std::string("abc\0", 4), 0},
      {"rejected keeps its place", {"x", kAbc, ""}, "", "\nabc\n\n", 1},
      {"rejected line", {}, "输入\n" + kAbc + "\n", "\nabc\n", 1},
      {"address with a line break", {kLineBreak, kAbc}, "", "\nabc\n", 1},
      {"options end", {"--", "-d"}, "", "\n", 1},
      {"prefix only", {"Flashget://"}, "", "\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = RunWith(c.args, c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.empty(), c.status == 0) << r.err;
  }
}

TEST(Cli, ReportsRejectionsWithTheRecordNumber) {
  const Result r = RunWith({kAbc, "nope", kAbc, kLineBreak});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quenlow-cli: record 2: 链接不合法，应该为“Flashget://”形式\n"
            "quenlow-cli: record 4: the address contains a line break; use -z\n");
}

TEST(Cli, RejectionTextIsTheWindowsMessageInUtf8) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string in(RejectionMessage), out(256, '\0');
  char* inp = in.data();
  char* outp = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<std::size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  EXPECT_NE(RunWith({"nope"}).err.find(out), std::string::npos);
}

TEST(Cli, UsageErrorsHelpAndVersion) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--bogus"}, {"-x"}, {"-dq", kAbc}}) {
    SCOPED_TRACE(args[0]);
    const Result r = RunWith(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--help"), std::string::npos);
  }
  const Result help = RunWith({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: quenlow-cli", 0), 0u);
  const Result version = RunWith({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("quenlow-cli ", 0), 0u);
}

TEST(Cli, FailedOutputIsNotSuccess) {
  std::istringstream in;
  std::ostringstream out, err;
  out.setstate(std::ios::badbit);
  EXPECT_EQ(cli::Run({kAbc}, in, out, err), 1);
  EXPECT_NE(err.str().find("cannot write"), std::string::npos);
}

}  // namespace
}  // namespace quenlow::cli
