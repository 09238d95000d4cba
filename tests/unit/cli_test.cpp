#include "cli/cli.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/address_store.h"
#include "cli/io.h"
#include "conversion/display.h"
#include "conversion/link_conversion.h"
#include "tests/unit/base64_encode.h"

namespace quenlow::cli {
namespace {

struct Result {
  int status;
  std::string out, err;
};

// `piece`: the input arrives at most this many bytes per read. `seekable`: it
// can be read again, as a file can.
Result RunWith(const std::vector<std::string>& args, const std::string& input = "",
               std::size_t piece = std::string::npos, bool seekable = false) {
  StringInput in(input, piece);
  in.seekable = seekable;
  StringOutput out, err;
  const int status = cli::Run(args, in, out, err);
  return {status, out.text, err.text};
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
    // Whole, and in pieces that split records, prefixes and payloads anywhere;
    // these records read the same with and without the window's rules.
    for (const std::size_t piece : {std::string::npos, std::size_t{1}, std::size_t{3}, std::size_t{7}})
    for (const bool window : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece << (window ? ", -w" : ""));
      std::vector<std::string> args = c.args;
      if (window) args.insert(args.begin(), "-w");
      const Result r = RunWith(args, c.input, piece);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err.empty(), c.status == 0) << r.err;
    }
  }
}

TEST(Cli, ReportsRejectionsWithTheRecordNumber) {
  const Result r = RunWith({kAbc, "nope", kAbc, kLineBreak});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quenlow-cli: record 2: no Flashget, Thunder or QQDL link (\"Flashget://\", \"thunder://\" or "
            "\"qqdl://\")\n"
            "quenlow-cli: record 4: the address contains a line break; use -z\n");
  // As the window, with the window's words.
  const Result w = RunWith({"-w", kAbc, "nope"});
  EXPECT_EQ(w.err, "quenlow-cli: record 2: 链接不合法，应该为“Flashget://”形式\n");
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
  EXPECT_NE(RunWith({"-w", "nope"}).err.find(out), std::string::npos);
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

std::string Base64(const std::string& bytes) { return test::EncodeBase64(bytes); }

// Addresses past what is held in memory wait in a temporary file, or, from a
// file, are read twice: the same records come out either way, and one that
// holds the separator is still refused whole.
TEST(Cli, LargeAddressesKeepEveryPromise) {
  const std::size_t size = 21u << 20;  // a multiple of 3, past the 16 MiB held in memory
  std::string address(size, 'a');
  for (std::size_t i = 0; i < size; i += 4093) address[i] = static_cast<char>('b' + i % 20);
  const std::string link = "Flashget://" + Base64(address);
  std::string broken = address;
  broken[size - 2] = '\n';  // far past what is held in memory
  const std::string brokenLink = "Flashget://" + Base64(broken);
  std::string headBroken = address;
  headBroken[3] = '\n';
  const std::string headBrokenLink = "Flashget://" + Base64(headBroken);
  const auto npos = std::string::npos;

  for (const bool seekable : {false, true}) {
    SCOPED_TRACE(seekable ? "from a file" : "from a pipe");
    const Result plain = RunWith({}, kAbc + "\n" + link + "\n" + kAbc, npos, seekable);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(plain.out == "abc\n" + address + "\nabc\n") << "output of " << plain.out.size() << " bytes";
    const Result last = RunWith({}, link, npos, seekable);  // no separator after it
    EXPECT_TRUE(last.out == address + "\n") << "output of " << last.out.size() << " bytes";

    const Result shown = RunWith({"-d"}, link + "\n" + kAbc + "\n", npos, seekable);
    EXPECT_EQ(shown.out, ShortenForDisplay(address, DisplayLimit) + "\nabc\n");

    const Result refused = RunWith({}, brokenLink + "\n" + kAbc + "\n", npos, seekable);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "\nabc\n");
    EXPECT_EQ(refused.err, "quenlow-cli: record 1: the address contains a line break; use -z\n");
    // The shortened form of so long an address shows only its head: a break
    // at its end is not in what is written, one at its start is.
    const Result brokenShown = RunWith({"-d"}, brokenLink, npos, seekable);
    EXPECT_EQ(brokenShown.status, 0);
    EXPECT_EQ(brokenShown.out, ShortenForDisplay(broken, DisplayLimit) + "\n");
    const Result headRefused = RunWith({"-d"}, headBrokenLink, npos, seekable);
    EXPECT_EQ(headRefused.status, 1);
    EXPECT_EQ(headRefused.out, "\n");
  }
}

TEST(Cli, FailedOutputIsNotSuccess) {
  StringInput in("");
  StringOutput out, err;
  out.failing = true;
  EXPECT_EQ(cli::Run({kAbc}, in, out, err), 1);
  EXPECT_NE(err.text.find("cannot write"), std::string::npos);
}

TEST(Cli, FailedInputIsNotTheEnd) {
  class Broken final : public Input {
    std::ptrdiff_t Read(char*, std::size_t) override { return -1; }
  } in;
  StringOutput out, err;
  EXPECT_EQ(cli::Run({}, in, out, err), 1);
  EXPECT_NE(err.text.find("cannot read"), std::string::npos);
}

// A large file is read ahead on a second thread: every byte in order, the
// end as often as it is asked for, and seeks back and forth (a large record
// is read twice) land where they say.
TEST(Cli, AFileReadAheadGivesEveryByteWhereverItIsSought) {
  std::string bytes(HeldInMemory + Block / 2 + 12345, '\0');
  std::uint32_t state = 7;
  for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  const std::string path = ::testing::TempDir() + "/quenlow-read-ahead";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  Text error;
  std::unique_ptr<Input> in = OpenInputFile(path, error);
  ASSERT_NE(in, nullptr);
  std::vector<char> buffer(Block);
  auto read = [&](std::size_t want) {
    const char* data = nullptr;
    const std::ptrdiff_t n = in->View(buffer.data(), want, &data);
    return n <= 0 ? std::string() : std::string(data, static_cast<std::size_t>(n));
  };
  std::string whole;
  for (std::string piece; !(piece = read(Block)).empty();) whole += piece;
  EXPECT_TRUE(whole == bytes);
  EXPECT_EQ(read(Block), "");
  EXPECT_EQ(read(Block), "");  // asked again at the end: the end again, not a wait
  for (const std::int64_t offset : {std::int64_t{0}, std::int64_t{5}, std::int64_t(HeldInMemory) + 3,
                                    std::int64_t{Block} - 1, std::int64_t(bytes.size()) - 4}) {
    ASSERT_TRUE(in->Seek(offset));
    EXPECT_EQ(in->Tell(), offset);
    const std::string piece = read(100);
    EXPECT_TRUE(piece == bytes.substr(static_cast<std::size_t>(offset), piece.size())) << offset;
    EXPECT_FALSE(piece.empty());
  }
  in.reset();
  std::remove(path.c_str());
}

}  // namespace
}  // namespace quenlow::cli
