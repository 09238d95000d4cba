// The three link schemes, their nesting and the mended forms, in records and
// in free text, whole and cut into pieces anywhere.
#include "links/link_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "conversion/link_conversion.h"
#include "tests/unit/base64_encode.h"

namespace quenlow::links {
namespace {

// Padding is on by default. Passing false gives the unpadded payloads, which the readers must take
// as well.
std::string B64(std::string_view bytes, bool pad = true) { return test::EncodeBase64(bytes, pad); }
// The address sits between two "[FLASHGET]" markers. The prefix is 11 characters long, a number
// the tests below use when they cut or swap it. Because the first marker byte is '[', a payload
// begins with "W0", which lets the line-break case in Cases() split it right there.
std::string Fg(std::string_view address) { return "Flashget://" + B64("[FLASHGET]" + std::string(address) + "[FLASHGET]"); }
// "AA" and "ZZ" are the frame. The prefix is 10 characters long, so substr(10) on the result
// leaves the bare payload.
std::string Th(std::string_view address) { return "thunder://" + B64("AA" + std::string(address) + "ZZ"); }
// No frame goes around the address, so nothing in the payload tells whether it is complete. That
// is why the scan tests judge these links by the shape of the address. The prefix is 7 characters
// long.
std::string Qq(std::string_view address) { return "qqdl://" + B64(address); }

// The search goes on after the inserted text, so a replacement that itself held `from` would not
// be replaced again. With an empty `to` it goes on at the same place, which catches neighbours
// such as "==". `from` must not be empty: it would match at every position and the loop would not
// end.
std::string Replace(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Schemes are joined outermost first: Qq(Th(Fg(a))) gives "qqdl>thunder>flashget". A report with
// no schemes gives the empty string, which the tables use for records without a link.
std::string Chain(const LinkReport& report) {
  std::string chain;
  for (const Scheme s : report.chain) chain += (chain.empty() ? "" : ">") + std::string(SchemeName(s));
  return chain;
}

// An absent address and an empty one differ: a record without a link has no value, while "AAZZ" in
// a thunder link is a link whose address is "".
struct Read {
  std::optional<std::string> address;  // nothing: no link
  LinkReport report;
};

// One record fed in pieces of `piece` bytes.
Read ReadRecord(std::string_view record, std::size_t piece = std::string::npos) {
  LinkReader reader;
  StringSink sink;
  // With the default piece of npos, substr takes the whole record and `at` becomes npos, so the
  // loop runs once. A piece of 0 would never advance. An empty record skips Feed altogether and
  // goes straight to Finish.
  for (std::size_t at = 0; at < record.size(); at += piece) reader.Feed(record.substr(at, piece), sink);
  Read read;
  // Finish says whether there was a link, and the sink's text counts only if there was. The report
  // is copied afterwards, so it holds whatever Finish still adds.
  if (reader.Finish(sink)) read.address = sink.text;
  read.report = reader.report();
  return read;
}

// An address whose Base64 holds '+' and '/' (0xfb 0xff 0xbf gives "+/+/").
const std::string kSymbolic = "http://a/\xfb\xff\xbf\xfb\xff.zip";
// These bytes are not valid UTF-8, so getting them back unchanged shows that address bytes pass
// through the reader without being converted.
const std::string kGbk = "http://dl.example.cn/\xd6\xd0\xce\xc4\xce\xc4\xbc\xfe.rar";  // 中文文件
const std::string kUtf8 = "http://dl.example.cn/\xe4\xb8\xad\xe6\x96\x87.rar";

// One row of the record table: what goes in, and what must come out however the record is cut.
// `warnings` is a count, not a text, and `mended` is compared exactly, so a row that leaves it out
// also demands that nothing was mended.
struct Case {
  const char* name;
  std::string record;
  std::optional<std::string> address;
  std::string chain;
  std::size_t warnings = 0;
  unsigned mended = MendedNothing;
};

// The table serves two tests: the piecewise one right below and the plain-link comparison further
// down. Rows that rewrite a payload take the prefix off first, or repair it afterwards, since
// replacing '/' would also hit the "//" of the prefix. "one symbol too many" has five symbols,
// "YWJjQ": four give "abc" and the fifth holds just six bits, too few for a byte, hence its one
// warning.
std::vector<Case> Cases() {
  const std::string http = "http://example.com/files/a b.zip";
  const std::string magnet = "magnet:?xt=urn:btih:c12fe1c06bba254a9dc9f519b335aa7c1367a88a&dn=x";
  const std::string ed2k = "ed2k://|file|ubuntu.iso|1048576|0123456789ABCDEF0123456789ABCDEF|/";
  std::vector<Case> cases = {
      {"flashget", Fg(http), http, "flashget"},
      {"flashget with a suffix", Fg(http) + "&abc=1", http, "flashget"},
      {"flashget unpadded", "Flashget://" + B64("[FLASHGET]ab[FLASHGET]", false), "ab", "flashget"},
      {"flashget with line breaks", Replace(Fg(http), "W0", "W\r\n0"), http, "flashget"},
      {"thunder", Th(http), http, "thunder"},
      {"thunder upper case", "THUNDER://" + B64("AA" + http + "ZZ"), http, "thunder"},
      {"thunder unpadded", "thunder://" + B64("AAabZZ", false), "ab", "thunder"},
      {"thunder without ZZ", "thunder://" + B64("AA" + http), http, "thunder", 1},
      {"thunder without AA", "thunder://" + B64(http + "ZZ"), http, "thunder", 1},
      {"thunder without either", "thunder://" + B64(http), http, "thunder", 2},
      {"thunder too short", "thunder://" + B64("A"), "A", "thunder", 1},
      {"thunder empty", "thunder://" + B64("AAZZ"), "", "thunder"},
      {"qqdl", Qq(http), http, "qqdl"},
      {"qqdl magnet", Qq(magnet), magnet, "qqdl"},
      {"thunder ed2k", Th(ed2k), ed2k, "thunder"},
      {"GBK address", Th(kGbk), kGbk, "thunder"},
      {"UTF-8 address", Qq(kUtf8), kUtf8, "qqdl"},
      {"text around", "get it: " + Th(http) + " (fast)", http, "thunder"},
      {"leftmost of the three", "mirror " + Qq("q") + " or " + Th("t"), "q", "qqdl"},
      {"overlapping prefix", "qqq" + Qq(http).substr(2), http, "qqdl"},
      {"nested two deep", Th(Fg(http)), http, "thunder>flashget"},
      {"nested three deep", Qq(Th(Fg(kGbk))), kGbk, "qqdl>thunder>flashget"},
      {"nested link in upper case", Qq("THUNDER://" + B64("AAxZZ")), "x", "qqdl>thunder"},
      {"a link later in the address is no nesting", Qq("http://a/?u=" + Th(http)),
       "http://a/?u=" + Th(http), "qqdl"},
      {"a prefix alone", Qq("qqdl"), "qqdl", "qqdl"},
      {"url-safe payload", Replace(Replace(Qq(kSymbolic), "+", "-"), "/", "_").replace(4, 3, "://"),
       kSymbolic, "qqdl", 0, MendedUrlSafe},
      {"percent-encoded payload", Replace(Replace(Replace(Qq(kSymbolic).substr(7), "+", "%2B"), "/", "%2f"), "=", "%3D")
                                      .insert(0, "qqdl://"),
       kSymbolic, "qqdl", 0, MendedPercent},
      {"percent-encoded link", "http://a/?url=" + Replace(Replace(Th(http), ":", "%3A"), "/", "%2F") + "&x=1",
       http, "thunder", 0, MendedPercent},
      {"entities in the prefix", "thunder&#58;&#x2F;&sol;" + Th(http).substr(10), http, "thunder", 0, MendedEntity},
      {"entity in the payload", Replace(Qq(kSymbolic).substr(7), "+", "&#43;").insert(0, "qqdl://"), kSymbolic,
       "qqdl", 0, MendedEntity},
      {"escaped ampersand ends a flashget payload",
       "Flashget://" + B64("[FLASHGET]" + http + "[FLASHGET]", false) + "&amp;abc", http, "flashget", 0,
       MendedEntity},
      {"escapes before the link are no part of it", "50% off &amp; more: " + Th(http), http, "thunder"},
      {"unknown entity is text", "qqdl://" + B64("ab", false) + "&nbsp;" + B64("cd"), "ab", "qqdl"},
      {"percent that is no escape", "qqdl://" + B64("abc") + "%zz" + B64("def"), "abc", "qqdl"},
      {"one symbol too many", "qqdl://" + B64("abc") + "Q", "abc", "qqdl", 1},
      {"no link", "http://example.com/", std::nullopt, ""},
      {"a prefix without slashes", "thunder:QUFhWlo=", std::nullopt, ""},
      {"empty", "", std::nullopt, ""},
  };
  // Eight levels are read; a ninth is an error.
  std::string deep = http;
  // The innermost link is made at i = 0 and is a qqdl one; the outermost, at i = 7, is a thunder
  // one, so the expected chain starts with thunder. That chain is written out for eight levels and
  // has to change along with MaxNesting.
  for (int i = 0; i < MaxNesting; ++i) deep = i % 2 == 0 ? Qq(deep) : Th(deep);
  cases.push_back({"eight levels", deep, http, "thunder>qqdl>thunder>qqdl>thunder>qqdl>thunder>qqdl"});
  return cases;
}

// Cutting must make no difference. Pieces of one byte split prefixes, escapes, Base64 groups and
// frame markers at each possible place; 2, 3 and 7 let the cuts fall differently against the
// four-symbol groups.
TEST(LinkReader, ReadsEachShapeWholeAndInPieces) {
  for (const Case& c : Cases()) {
    for (const std::size_t piece : {std::string::npos, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const Read read = ReadRecord(c.record, piece);
      EXPECT_EQ(read.address, c.address);
      EXPECT_EQ(Chain(read.report), c.chain);
      EXPECT_EQ(read.report.warnings.size(), c.warnings);
      for (const std::string& w : read.report.warnings) SCOPED_TRACE(w);
      EXPECT_EQ(read.report.mended, c.mended);
      EXPECT_TRUE(read.report.error.empty()) << read.report.error;
    }
  }
}

TEST(LinkReader, RejectsNinthLevel) {
  std::string deep = "http://a/";
  // The `<=` wraps the address nine times, one level more than the table's deepest row.
  for (int i = 0; i <= MaxNesting; ++i) deep = Qq(deep);
  for (const std::size_t piece : {std::string::npos, std::size_t{5}}) {
    const Read read = ReadRecord(deep, piece);
    ASSERT_TRUE(read.address.has_value());
    // The record still counts as a link, so the address has a value, but nothing of it is written.
    // The error text spells out the limit of 8 and must follow MaxNesting.
    EXPECT_EQ(*read.address, "");
    EXPECT_EQ(read.report.error, "links nested more than 8 levels deep");
  }
}

// A record that holds no mending and no nesting reads as the window reads it.
TEST(LinkReader, MatchesTheWindowOnFlashgetRecords) {
  // The seed is fixed and the raw generator output is used, so a failing record comes up again on
  // the next run.
  std::mt19937 random(7);
  // Some parts matter only together. "ab[FLA" is six bytes, so it encodes to eight symbols without
  // '=', and the part after it can carry on the same payload: the two decode to "ab[FLASHGET]c", a
  // marker split between them. Others are near misses, such as a prefix with one slash.
  const std::vector<std::string> parts = {"Flashget://", "FLASHGET://", "flashget:/", B64("[FLASHGET]"),
                                          B64("ab[FLA"), B64("SHGET]c"), "==", "=", "\r\n", "x", "YQ",
                                          "[FLASHGET]", " ", "\xd6\xd0"};
  for (int n = 0; n < 3000; ++n) {
    std::string record;
    // Zero to seven parts, so empty records are compared too.
    const int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) record += parts[random() % parts.size()];
    SCOPED_TRACE(record);
    const Read read = ReadRecord(record, 1 + random() % 5);
    EXPECT_EQ(read.address, LinkAddress(record));
  }
}

// One link as a scan reports it. The tests treat `start.line` and `start.column` as counted from
// 1, and `start.offset` and `end` as a half-open byte range into the scanned text, so end -
// start.offset is the length of the link as written, escapes included.
struct Found {
  std::string address;
  std::string chain;
  TextPosition start;
  std::vector<std::string> warnings;
  std::string cutShort;
  unsigned mended = MendedNothing;
  std::uint64_t end = 0;  // start.offset to end: the link's text
  // The search kernels are compared through this operator, so a field added to Found has to be
  // added here as well, or a difference in it would go unnoticed.
  bool operator==(const Found& o) const {
    return address == o.address && chain == o.chain && start.line == o.start.line &&
           start.column == o.start.column && start.offset == o.start.offset && end == o.end &&
           warnings == o.warnings && cutShort == o.cutShort && mended == o.mended;
  }
};

// gtest uses this to print a mismatch. Warnings and mended flags are not printed, so if two links
// look the same in a failure, the difference lies in one of those.
std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << f.start.line << ":" << f.start.column << " [" << f.start.offset << "," << f.end << ") " << f.chain << " [" << f.address << "] " << f.cutShort;
}

// Drives the reader in its scanning mode, where one reader goes through many links. The result
// holds the links in text order, and gives the same list for any piece size and kernel if the
// reader is right.
std::vector<Found> Scan(std::string_view text, std::size_t piece = std::string::npos,
                        SearchKernel kernel = BestSearchKernel()) {
  LinkReader reader(true, kernel);
  StringSink sink;
  std::vector<Found> found;
  // The order matters. Finish comes before the report's fields are copied, and since `r` is a
  // reference it shows what Finish added. The sink is cleared and NextLink called even when there
  // was no link, so nothing carries over into the next one.
  auto finish = [&] {
    const LinkReport& r = reader.report();
    if (reader.Finish(sink)) found.push_back({sink.text, Chain(r), r.start, r.warnings, r.cutShort, r.mended, r.end});
    sink.text.clear();
    reader.NextLink();
  };
  for (std::size_t at = 0; at < text.size(); at += piece) {
    std::string_view rest = text.substr(at, piece);
    // Feed returns how many bytes it took, which may be fewer than it was given when a link ends
    // inside the piece. The rest is fed again after NextLink, so one piece can hold several links.
    while (!rest.empty()) {
      rest.remove_prefix(reader.Feed(rest, sink));
      if (reader.ended()) finish();
    }
  }
  // A link that runs to the end of the text has no byte after it to end it, so it is closed here.
  // If no link is open, Finish returns false and nothing is added.
  finish();
  return found;
}

TEST(LinkReader, ScansFreeText) {
  const std::string page =
      "<html><body>\n"
      "<a href=\"" + Th("http://a/1.zip") + "\">one</a> <a href='" + Fg("http://a/2.zip") + "&amp;x'>two</a>\n"
      "<a href=\"http://r/?u=" + Replace(Replace(Qq("http://a/3.zip"), ":", "%3A"), "/", "%2F") + "&amp;k=1\">three</a>\n"
      "chat: " + Th(Fg(kGbk)) + ", thanks\n"
      "no links here: thunder and qqdl and flashget\n"
      + Qq("http://a/5.zip");
  for (const std::size_t piece : {std::string::npos, std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(piece);
    const std::vector<Found> found = Scan(page, piece);
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[0].address, "http://a/1.zip");
    EXPECT_EQ(found[0].start.line, 2u);
    EXPECT_EQ(found[0].start.column, 10u);
    EXPECT_EQ(found[1].address, "http://a/2.zip");
    EXPECT_EQ(found[2].address, "http://a/3.zip");
    EXPECT_EQ(found[2].start.line, 3u);
    EXPECT_EQ(found[2].start.column, 22u);
    EXPECT_EQ(found[3].address, kGbk);
    EXPECT_EQ(found[3].chain, "thunder>flashget");
    EXPECT_EQ(found[3].start.line, 4u);
    EXPECT_EQ(found[3].start.column, 7u);
    EXPECT_EQ(found[4].address, "http://a/5.zip");
    EXPECT_EQ(found[4].start.line, 6u);
    EXPECT_EQ(found[4].start.column, 1u);
    // Each link's text, from its prefix to the byte that ended it: a quote,
    // an escaped '&', a comma, the end of the text.
    const std::string percent = Replace(Replace(Qq("http://a/3.zip"), ":", "%3A"), "/", "%2F");
    // In the same order as the links in the page, since the loop compares by index. The third is
    // the escaped spelling, because offsets refer to the page as written and not to the mended
    // text.
    const std::vector<std::string> texts{Th("http://a/1.zip"), Fg("http://a/2.zip"), percent, Th(Fg(kGbk)),
                                         Qq("http://a/5.zip")};
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(page.substr(found[i].start.offset, found[i].end - found[i].start.offset), texts[i]) << i;
    }
  }
}

// Where a link's text ends, whatever ends it: what a front end marks in a page.
TEST(LinkReader, ScanGivesEachLinkItsText) {
  const std::string link = Th("http://a/1.zip");
  const std::string escaped = Replace(link, "=", "%3D");
  const std::string entity = Replace(link, "=", "&#61;");
  const std::vector<std::pair<std::string, std::string>> cases{
      {"x " + link + " y", link},
      {"x " + link + "\r\ny", link},
      {"x " + link + "\ny", link},
      {"x " + link, link},
      {"<b>" + link + "</b>", link},
      {"(" + escaped + ")", escaped},
      {"(" + entity + ")", entity},
      {"(" + escaped, escaped},
      {"\"" + link + "\"" + link, link},
      {"(" + Qq("http://a/5.zip") + ")", Qq("http://a/5.zip")},
      {"(" + Qq("http://a/5.zip") + "=)", Qq("http://a/5.zip") + "="},
      {"(" + Qq("http://a/5.zip") + "=" + link, Qq("http://a/5.zip") + "="},
      {"(" + Replace(Qq("http://a/5.zip"), "=", "%3D") + ")", Replace(Qq("http://a/5.zip"), "=", "")},
  };
  for (const auto& [text, expected] : cases) {
    for (const std::size_t piece : {std::string::npos, std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(text + " in pieces of " + std::to_string(piece));
      const std::vector<Found> found = Scan(text, piece);
      // Some rows hold a second link; just the first is measured here.
      ASSERT_FALSE(found.empty());
      EXPECT_EQ(text.substr(found[0].start.offset, found[0].end - found[0].start.offset), expected);
    }
  }
}

// Plain is in the list, so on a machine without the vector kernels the loops below still run. A
// kernel that is not available is left out without a message.
std::vector<SearchKernel> Kernels() {
  std::vector<SearchKernel> kernels;
  for (const SearchKernel k : {SearchKernel::Plain, SearchKernel::Sse2, SearchKernel::Avx2}) {
    if (SearchKernelAvailable(k)) kernels.push_back(k);
  }
  return kernels;
}

// The separator follows the last line too, so in the joined list no link ends at the end of the
// text.
std::string Join(const std::vector<std::string>& lines, std::string_view separator) {
  std::string text;
  for (const std::string& line : lines) text += line + std::string(separator);
  return text;
}

// The most common text with links in it: one link a line. Scanned, each line
// gives what it gives as a record, whatever ends the lines or the payloads.
TEST(LinkReader, ScansAListAsItsLinesRead) {
  const std::string http = "http://17.duote.com/duotevb6.exe";
  std::vector<std::string> links;
  // Two paddings, four addresses and four forms give 32 links, and the two added after the loop
  // make 34. The fourth form is nested, so a list line may also hold a chain.
  for (const bool pad : {true, false}) {
    for (const std::string& address : {http, kGbk, std::string("https://example.com/file.zip"), kSymbolic}) {
      links.push_back("Flashget://" + B64("[FLASHGET]" + address + "[FLASHGET]", pad));
      links.push_back("thunder://" + B64("AA" + address + "ZZ", pad));
      links.push_back("qqdl://" + B64(address, pad));
      links.push_back("thunder://" + B64("AA" + Qq(address) + "ZZ", pad));
    }
  }
  links.push_back(Fg(http) + "&1");
  links.push_back("THUNDER://" + B64("AA" + http + "ZZ"));
  // With CRLF the pair has to count as one line break, or link i would not be on line i + 1.
  // Pieces of one byte cut between the '\r' and the '\n'.
  for (const std::string_view separator : {"\n", "\r\n"}) {
    const std::string text = Join(links, separator);
    for (const SearchKernel kernel : Kernels()) {
      for (const std::size_t piece : {std::string::npos, std::size_t{1}, std::size_t{5}, std::size_t{64}}) {
        SCOPED_TRACE(std::string(SearchKernelName(kernel)) + ", pieces of " + std::to_string(piece) +
                     (separator.size() == 2 ? ", CRLF" : ", LF"));
        const std::vector<Found> found = Scan(text, piece, kernel);
        ASSERT_EQ(found.size(), links.size());
        for (std::size_t i = 0; i < links.size(); ++i) {
          SCOPED_TRACE(links[i]);
          // The expected values come from reading the same line as a record, so the list needs no
          // table of its own and the two modes are held to each other.
          const Read record = ReadRecord(links[i]);
          EXPECT_EQ(found[i].address, record.address);
          EXPECT_EQ(found[i].chain, Chain(record.report));
          EXPECT_EQ(found[i].warnings, record.report.warnings);
          EXPECT_EQ(found[i].cutShort, "");
          EXPECT_EQ(found[i].start.line, i + 1);
          EXPECT_EQ(found[i].start.column, 1u);
        }
      }
    }
  }
}

// A page shows long links cut to their first characters; what they hold is
// reported as cut short, and the whole link beside each still counts.
TEST(LinkReader, ScanTellsCutShortLinks) {
  const std::string http = "http://dl.example.com/files/2024/setup-1.2.3.exe";
  const std::vector<std::string> links = {Th(http), Fg(http), Th(Qq(http)), Qq(http)};
  // `cut` tells whether the scan must report the text as cut short.
  struct Cut {
    std::string text;
    bool cut;
  };
  std::vector<Cut> cuts;
  for (const std::string& link : links) {
    for (const std::size_t length : {10, 20, 40}) {
      if (length < link.find("//") + 2) continue;  // no prefix left: no link at all
      // A QQDL link has no frame: cut after its host, it still reads as an address.
      const bool cut = link.rfind("qqdl", 0) != 0 || length == 10;
      for (const std::string_view ellipsis : {"\u2026", "..."}) cuts.push_back({link.substr(0, length) + std::string(ellipsis), cut});
    }
  }
  // In a scan a line break ends the link, so the first 30 characters are a broken link and the
  // rest is text without a prefix. In a Flashget record, by contrast, line breaks inside the
  // payload are passed over.
  cuts.push_back({Th(http).substr(0, 30) + "\n" + Th(http).substr(30), true});  // a line break inside
  cuts.push_back({"thunder://" + B64("AA" + http), true});                       // no ZZ
  cuts.push_back({"thunder://" + B64(http + "ZZ"), true});                       // no AA
  cuts.push_back({"Flashget://" + B64("[FLASHGET]" + http + "[FLASH"), true});   // cut in the marker
  cuts.push_back({"Flashget://" + B64("[FLASHGET]" + http), true});
  cuts.push_back({"qqdl://" + B64("http:"), true});
  cuts.push_back({"qqdl://" + B64("[FLASH"), true});
  // By shape alone "thunder:/" would pass, being a scheme, a ':' and one more byte. It counts as
  // cut because it is the beginning of a nested link's prefix.
  cuts.push_back({"qqdl://" + B64("thunder:/"), true});  // a nested link cut in its prefix
  // A drive letter passes as a scheme of one letter, just as "a:b" does below.
  cuts.push_back({"qqdl://" + B64("C:\\setup.exe"), false});
  cuts.push_back({"qqdl://" + B64("\\\\host\\share\\a.zip"), false});
  cuts.push_back({"qqdl://" + B64("magnet:?xt=urn:btih:c12fe1c06bba254a"), false});
  // The shape's edges: a scheme needs a byte after its ':' and a letter first;
  // a UNC path needs a byte after its two backslashes; 254 is the longest scheme.
  for (const auto& [address, cut] : std::vector<std::pair<std::string, bool>>{
           {"a:b", false}, {"a:", true}, {"1a:b", true}, {"\\\\", true}, {"\\\\h", false},
           {"a+b-c.d9:x", false}, {"a_b:x", true}, {std::string(254, 'x') + ":/", false},
           {std::string(255, 'x') + ":/", true}}) {
    // Wrapped as qqdl because that form has no frame, so the shape of the address alone decides
    // the outcome.
    cuts.push_back({"qqdl://" + B64(address), cut});
  }
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.text);
    // The whole link stands in the attribute and the shortened one in the text after it, so the
    // first must come out untouched by the second. Before the second come `<a href="`, the link
    // and `">`, 11 characters besides the link, which puts it at column 12 plus the link's length.
    const std::string page = "<a href=\"" + Th(http) + "\">" + c.text + "</a>\n";
    for (const SearchKernel kernel : Kernels()) {
      const std::vector<Found> found = Scan(page, std::string::npos, kernel);
      ASSERT_GE(found.size(), 2u);
      EXPECT_EQ(found[0].address, http);
      EXPECT_EQ(found[0].cutShort, "");
      EXPECT_EQ(found[1].start.column, 12 + Th(http).size());
      EXPECT_EQ(found[1].cutShort.empty(), !c.cut) << found[1];
    }
  }
}

// The plain link read at once gives what the general reader gives, or leaves
// the record to it: on the record table, and on plain links bent every way a
// fast path could misread (escapes, line breaks, suffixes, markers inside,
// nesting, the separator in the address, symbols one too many).
TEST(LinkReader, PlainLinksReadAtOnceAsTheReaderReadsThem) {
  std::vector<std::string> records;
  for (const Case& c : Cases()) records.push_back(c.record);
  std::mt19937 random(21);
  const std::vector<std::string> addresses = {"http://example.com/a.zip", kGbk, kSymbolic, "x", "ab", "thunder:/",
                                              "[FLASHGET]", "a[FLASHGET]b", "a[FLASH", "a\nb", "a\rb", "qqdl://eA==",
                                              "Flashget:", std::string(70000, 'a')};
  const std::vector<std::string> tails = {"", "=", "==", "&18", "&amp;", "&", "%3D", "-", "_", "\r", "\r\n", " x",
                                          "\"", "&#43;", "&1;"};
  for (const std::string& address : addresses) {
    // The fourth form swaps in an upper-case prefix of the same 11 characters. The last two leave
    // out the markers and the "ZZ", so their frames are incomplete.
    for (const std::string& link : {Fg(address), Th(address), Qq(address), "FLASHGET://" + Fg(address).substr(11),
                                    "Flashget://" + B64(address), "thunder://" + B64("AA" + address)}) {
      for (const std::string& tail : tails) {
        std::string record = link;
        // About half the padded records lose their padding here, and the later variants build on
        // that.
        const std::size_t padding = record.find('=');
        if (padding != std::string::npos && random() % 2 == 0) record.erase(padding);
        records.push_back(record + tail);
        // Takes off zero to three characters before the tail, which leaves incomplete Base64
        // groups and broken closing markers.
        records.push_back(record.substr(0, record.size() - random() % 4) + tail);
        // The insertion may fall in the prefix, in the payload or at either end. "%41" stands for
        // 'A', itself a Base64 symbol, so a path that overlooked the escape would decode something
        // else.
        record.insert(random() % (record.size() + 1), random() % 2 == 0 ? "\r\n" : "%41");
        records.push_back(record + tail);
        records.push_back(" " + link);
      }
    }
  }
  // One buffer serves every call without being cleared in between, so leftovers of an earlier
  // record must not show in a later address.
  std::string scratch;
  int taken = 0;
  for (const std::string& record : records) {
    for (const char separator : {'\n', '\0'}) {
      // No value means the record is left to the general reader, which is a correct answer for any
      // record. A wrong refusal therefore fails nothing here; the count at the end is what guards
      // against refusing too much.
      const std::optional<PlainLink> plain = ReadPlainLink(record, separator, scratch);
      if (!plain) continue;
      ++taken;
      SCOPED_TRACE(record.substr(0, 200));
      const Read read = ReadRecord(record);
      ASSERT_TRUE(read.address.has_value());
      EXPECT_EQ(std::string(plain->address), *read.address);
      // The chain must be this one scheme, so a nested link taken as plain fails here.
      EXPECT_EQ(read.report.chain, std::vector<Scheme>{plain->scheme});
      EXPECT_TRUE(read.report.warnings.empty());
      EXPECT_EQ(read.report.mended, MendedNothing);
      // The caller may write addresses with this separator between them, so one that contains it
      // has to be refused: "a\nb" may be taken with '\0' but not with '\n'.
      EXPECT_EQ(plain->address.find(separator), std::string_view::npos);
    }
  }
  // Most records are bent out of the plain case; enough stay in it.
  EXPECT_GT(taken, static_cast<int>(records.size()) / 8);
}

// A whole frame holds all there is: a link whose text is no address (a bare
// hash, markup) is whole, said to hold no network address, never cut short.
// Where no frame tells (QQDL, Flashget without markers) the shape decides.
TEST(LinkReader, ScanTakesWholeFramesAsWhole) {
  const std::string hash = "bb1dcfeeb503f267aee65427d9c1d72e";
  const std::string markup = "<img src=x onerror=alert(1)>";
  // `address` and `noAddress` together encode three outcomes: cut short, whole with the warning,
  // and whole without it.
  struct Case {
    std::string link;
    std::string address;  // what is written; empty: cut short
    bool noAddress;       // with the warning that it holds no network address
  };
  // The broken nested row can be worked out: 40 characters less the 11 of the prefix leave 29
  // symbols, which hold 21 whole bytes. Ten of those are the opening marker, so the first 11
  // characters of the hash remain. It is still not cut short, because the thunder frame around it
  // is complete.
  const std::vector<Case> cases = {
      {Th(hash), hash, true},
      {Th(markup), markup, true},
      {Fg(hash), hash, true},
      {Th(""), "", true},
      {Th(Qq(hash)), hash, true},          // inside a whole frame the inner one needs no shape
      {Th(Fg(hash).substr(0, 40)), hash.substr(0, 11), true},  // a nested frame broken inside a whole one
      {Qq(Th(hash)), hash, true},
      {Th("http://a/1.zip"), "http://a/1.zip", false},
      {"Flashget://" + B64(hash + "[FLASHGET]"), "", false},  // closing marker only: the shape decides
      {"Flashget://" + B64("http://a/1.zip"), "http://a/1.zip", false},  // no markers: the shape decides
      {"Flashget://" + B64(hash), "", false},
      {"Flashget://" + B64("[FLASHGET]"), "", false},  // one marker is no frame, only its start
      {Qq(hash), "", false},
      {Qq(Th(hash)).substr(0, 30), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    for (const SearchKernel kernel : Kernels()) {
      // The link stands twice, ended once by a line break and once by the end of the text, and
      // both must be judged alike.
      const std::vector<Found> found = Scan(c.link + "\n" + c.link, std::string::npos, kernel);
      ASSERT_EQ(found.size(), 2u);
      for (const Found& f : found) {
        // An empty address alone does not mean cut short: Th("") is a whole frame around nothing,
        // and its `noAddress` keeps it apart. For links that are cut, the address is not compared.
        const bool cut = c.address.empty() && !c.noAddress;
        EXPECT_EQ(f.cutShort.empty(), !cut) << f;
        if (cut) continue;
        EXPECT_EQ(f.address, c.address);
        // The warning is matched by its full text, so rewording it in the reader means changing it
        // here too. The check goes both ways: a row with a real address must not carry it.
        const bool warned = std::find(f.warnings.begin(), f.warnings.end(), "the link holds no network address") !=
                            f.warnings.end();
        EXPECT_EQ(warned, c.noAddress) << f;
      }
    }
  }
}

// The vector search finds what the plain reader finds, on text dense with
// prefixes, escapes and near-prefixes, whole and in pieces.
TEST(LinkReader, VectorSearchAgreesWithThePlainReader) {
  // The parts are joined at random, so prefixes also arise across their borders, from pieces such
  // as "thunde", "QQ" and "://", and escaped letters or colons stand inside some of them.
  std::mt19937 random(11);
  const std::vector<std::string> parts = {
      Th("http://a/1"), Qq("http://b/2"), Fg("ftp://c/3"), "thunde", "qqd%6C://", "thunder&colon;//", "&colon;",
      "Flashget%3A%2F%2F", "qqdl&#58;&#x2f;/", "%", "&", ":", "\n", "\r\n", "tt", "FLASHGET", " ", "QQ", "://",
      B64("AAxZZ"), "&amp;", "%41", "text and more text ", "\xe2\x80\xa6", "..."};
  for (int n = 0; n < 1500; ++n) {
    std::string text;
    const int count = static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i) text += parts[random() % parts.size()];
    SCOPED_TRACE(text);
    // The plain kernel on the whole text is the reference for both comparisons.
    const std::vector<Found> plain = Scan(text, std::string::npos, SearchKernel::Plain);
    for (const SearchKernel kernel : Kernels()) {
      EXPECT_EQ(Scan(text, std::string::npos, kernel), plain) << SearchKernelName(kernel);
      // Pieces of 1 to 70 bytes are both shorter and longer than a 16-byte SSE2 or 32-byte AVX2
      // register, so a prefix may lie across two pieces or two vector steps. For the plain kernel
      // this is the comparison that tells something, as the one before repeats the reference.
      EXPECT_EQ(Scan(text, 1 + random() % 70, kernel), plain) << SearchKernelName(kernel);
    }
  }
}

TEST(LinkReader, ScanOfTextWithoutLinksFindsNothing) {
  // The names lack one or both slashes, the escapes form no prefix, and the text ends in the
  // middle of an escape, which must not leave a link open.
  EXPECT_TRUE(Scan("thunder: qqdl:/ flashget &amp; %41 &#").empty());
  // Feed is not called for an empty text, so this is Finish on a reader that has seen nothing.
  EXPECT_TRUE(Scan("").empty());
}

}  // namespace
}  // namespace quenlow::links
