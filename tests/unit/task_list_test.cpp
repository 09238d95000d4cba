// Task lists ("thunderx://" and JSON) in every form they come in, in free
// text and in records, whole and in pieces; what is wrong with a list or a
// task; names and folders made safe.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "links/safe_names.h"
#include "links/scan.h"
#include "tests/unit/base64_encode.h"

namespace quenlow::links {
namespace {

std::string B64(std::string_view bytes) { return test::EncodeBase64(bytes); }
std::string Th(std::string_view address) { return "thunder://" + B64("AA" + std::string(address) + "ZZ"); }
std::string Fg(std::string_view address) { return "Flashget://" + B64("[FLASHGET]" + std::string(address) + "[FLASHGET]"); }

std::string Replace(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string PercentAll(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || c == '.' || c == '/' ||
        c == ':') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

std::string Chain(const std::vector<Scheme>& schemes) {
  std::string chain;
  for (const Scheme s : schemes) chain += (chain.empty() ? "" : ">") + std::string(SchemeName(s));
  return chain;
}

// What a scan gives, one line for each: a task, a list's end, a link.
struct Collector final : ScanItems {
  void Task(const TaskReport& report, std::string_view address) override {
    std::string line = "task " + std::to_string(report.list) + "." + std::to_string(report.task) + " " + Chain(report.chain);
    if (!report.error.empty()) {
      line += " error: " + report.error;
    } else {
      line += " " + std::string(address);
      if (!report.name.empty()) line += " name=" + report.name;
      if (!report.folder.empty()) line += " folder=" + report.folder;
      if (!report.referer.empty()) line += " referer=" + report.referer;
      if (report.path != (report.name.empty() ? report.folder : JoinPath(report.folder, report.name))) {
        line += " path=" + report.path;  // not the folder and the name: a fault
      }
    }
    for (const std::string& warning : report.warnings) line += " [" + warning + "]";
    lines.push_back(line);
  }
  void List(const ListReport& report) override {
    spans.emplace_back(report.start.offset, report.end);
    std::string line = "list " + std::to_string(report.list) + " of " + std::to_string(report.tasks);
    folders.push_back(report.folder);
    mended.push_back(report.mended);
    if (!report.error.empty()) line += " error: " + report.error;
    if (!report.cutShort.empty()) line += " cut short: " + report.cutShort;
    for (const std::string& warning : report.warnings) line += " [" + warning + "]";
    lines.push_back(line);
    sink.text.clear();
  }
  void Link(const LinkReport& report) override {
    spans.emplace_back(report.start.offset, report.end);
    lines.push_back("link " + Chain(report.chain) + " " + sink.text);
    sink.text.clear();
  }
  void Unusable(const LinkReport& report) override { Link(report); }

  StringSink sink;
  std::vector<std::string> lines;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // of each list and link
  std::vector<std::string> folders;  // of each list, as the list gives it to its tasks
  std::vector<unsigned> mended;      // of each list: how its text was read
};

Collector ScanText(std::string_view text, std::size_t piece = std::string::npos,
                   SearchKernel kernel = BestSearchKernel()) {
  Scan scan(true, kernel);
  Collector scanned;
  for (std::size_t at = 0; at < text.size(); at += piece) scan.Feed(text.substr(at, piece), scanned.sink, scanned);
  scan.End(scanned.sink, scanned);
  return scanned;
}

const std::string kGbkName = "\xb5\xda\xd2\xbb\xbc\xaf.rmvb";  // 第一集.rmvb in GBK
const std::string kList =
    R"({"taskGroupName":"第一季","referer":"https://site.example/show/42","tasks":[)"
    R"({"url":")" + Th("http://a.example/1.mp4") + R"(","name":"第01集.mp4"},)"
    R"({"url":"ftp://b.example/b.mkv","name":"第02集.mp4","dir":"花絮"},)"
    R"({"url":"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=x","size":7}]})";
const std::vector<std::string> kTasks = {
    "task 1.1 thunderx>thunder http://a.example/1.mp4 name=第01集.mp4 folder=第一季 "
    "referer=https://site.example/show/42",
    "task 1.2 thunderx ftp://b.example/b.mkv name=第02集.mp4 folder=第一季/花絮 referer=https://site.example/show/42",
    "task 1.3 thunderx magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=x folder=第一季 "
    "referer=https://site.example/show/42",
    "list 1 of 3"};

// Every form a list comes in reads as the JSON as copied does, and its text
// is what the reader says it is, whole and in pieces of 1 and 3 bytes.
TEST(TaskList, EachFormGivesTheSameTasks) {
  const std::string urlSafe = Replace(Replace(B64(kList), "+", "-"), "/", "_");
  ASSERT_NE(urlSafe, B64(kList));  // the case means something only if the list has such symbols
  const std::vector<std::pair<const char*, std::string>> forms = {
      {"as copied", "thunderx://" + kList},
      {"upper case", "THUNDERX://" + kList},
      {"percent-encoded", "thunderx://" + PercentAll(kList)},
      {"references", "thunderx://" + Replace(Replace(kList, "&", "&amp;"), "\"", "&quot;")},
      {"Base64", "thunderx://" + B64(kList)},
      {"URL-safe Base64", "thunderx://" + urlSafe},
  };
  for (const auto& [name, list] : forms) {
    for (const std::string& around : {std::string("<a href=\"") + "@" + "\">x</a>", std::string("see @\nnext")}) {
      const std::string text = Replace(around, "@", list);
      for (const std::size_t piece : {std::string::npos, std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(std::string(name) + " in " + around + ", pieces of " + std::to_string(piece));
        const Collector scanned = ScanText(text, piece);
        ASSERT_EQ(scanned.lines, kTasks);
        ASSERT_EQ(scanned.spans.size(), 1u);
        EXPECT_EQ(text.substr(scanned.spans[0].first, scanned.spans[0].second - scanned.spans[0].first), list);
      }
    }
  }
}

// A page written on one line, as pages are minified, gives what it gives
// with a list a line: escaped lists of a few tasks to thousands (read in
// growing chunks), whole and in pieces, each list's text where it lies.
TEST(TaskList, APageOnOneLineReadsAsOneListALine) {
  std::vector<std::string> lists;
  for (const std::size_t count : {1, 3, 40, 200, 900}) {
    std::string json = R"({"taskGroupName":"第)" + std::to_string(count) + R"(季","tasks":[)";
    for (std::size_t i = 0; i < count; ++i) {
      json += std::string(i == 0 ? "" : ",") + R"({"url":")" + (i % 2 ? Th("http://a.example/" + std::to_string(i)) : "http://b.example/" + std::to_string(i)) +
              R"(","name":"第)" + std::to_string(i) + R"(集.mp4"})";
    }
    json += "]}";
    lists.push_back("thunderx://" + PercentAll(json));
    lists.push_back("thunderx://" + Replace(json, "\"", "&quot;"));
  }
  std::string oneLine, lineEach;
  for (const std::string& list : lists) {
    oneLine += "<a href=\"" + list + "\">下载</a>";
    lineEach += "<a href=\"" + list + "\">下载</a>\n";
  }
  const Collector each = ScanText(lineEach);
  ASSERT_EQ(each.spans.size(), lists.size());
  for (const std::size_t piece : {std::string::npos, std::size_t{1000}, std::size_t{4099}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    const Collector one = ScanText(oneLine, piece);
    EXPECT_EQ(one.lines, each.lines);
    ASSERT_EQ(one.spans.size(), lists.size());
    for (std::size_t k = 0; k < lists.size(); ++k) {
      EXPECT_EQ(oneLine.substr(one.spans[k].first, one.spans[k].second - one.spans[k].first), lists[k]);
    }
  }
}

// A list's tasks give the addresses its links give one a line, and the
// links after a list are found as if it were not there.
TEST(TaskList, TasksAgreeWithTheSameLinksOneALine) {
  const std::vector<std::string> links = {Th("http://a/1.zip"), Fg("http://a/" + kGbkName), Th(Fg("ftp://a/3")),
                                          "qqdl://" + B64("http://a/4?x=1&y=2")};
  std::string list = R"(thunderx://{"tasks":[)";
  std::string lines;
  for (const std::string& link : links) {
    list += std::string(list.back() == '[' ? "" : ",") + R"({"url":")" + link + R"("})";
    lines += link + "\n";
  }
  list += "]}";
  const Collector one = ScanText(lines);
  const Collector tasks = ScanText(list + " " + links[0] + "\n" + list);
  ASSERT_EQ(tasks.lines.size(), 2 * (links.size() + 1) + 1);
  for (std::size_t i = 0; i < links.size(); ++i) {
    // "link thunder>flashget X" and "task 1.1 thunderx>thunder>flashget X".
    const std::string& link = one.lines[i];
    const std::string address = link.substr(link.rfind(' ') + 1);
    const std::string chain = link.substr(5, link.rfind(' ') - 5);
    for (const std::size_t list : {std::size_t{1}, std::size_t{2}}) {
      EXPECT_EQ(tasks.lines[(list - 1) * (links.size() + 2) + i],
                "task " + std::to_string(list) + "." + std::to_string(i + 1) + " thunderx>" + chain + " " + address);
    }
  }
  EXPECT_EQ(tasks.lines[links.size() + 1], one.lines[0]);
}

// The list's own folder is its group name, however deep, else its download
// folder; each task's path is that folder, the task's own, and its name.
TEST(TaskList, ListFolderAndTaskPaths) {
  const Collector nested = ScanText(R"(thunderx://{"taskGroupName":"剧集/第一季","downloadDir":"D:\\下载","tasks":[)"
                              R"({"url":"http://a/1","name":"1.mp4"},{"url":"http://a/2","dir":"花絮"},)"
                              R"({"url":"http://a/3","name":"3.mp4","dir":"花絮/幕后"}]})");
  EXPECT_EQ(nested.lines, (std::vector<std::string>{
                              "task 1.1 thunderx http://a/1 name=1.mp4 folder=剧集/第一季",
                              "task 1.2 thunderx http://a/2 folder=剧集/第一季/花絮",
                              "task 1.3 thunderx http://a/3 name=3.mp4 folder=剧集/第一季/花絮/幕后",
                              "list 1 of 3"}));
  EXPECT_EQ(nested.folders, std::vector<std::string>{"剧集/第一季"});
  const Collector ungrouped = ScanText(R"(thunderx://{"tasks":[{"url":"http://a/1","name":"1.mp4","dir":"花絮"},)"
                                 R"({"url":"http://a/2","name":"2.mp4"}]})");
  EXPECT_EQ(ungrouped.lines, (std::vector<std::string>{"task 1.1 thunderx http://a/1 name=1.mp4 folder=花絮",
                                                       "task 1.2 thunderx http://a/2 name=2.mp4", "list 1 of 2"}));
  EXPECT_EQ(ungrouped.folders, std::vector<std::string>{""});
  const Collector downloadDir = ScanText(R"(thunderx://{"downloadDir":"/home/x/../下载","tasks":[{"url":"http://a/1"}]})");
  EXPECT_EQ(downloadDir.lines.back(),
            "list 1 of 1 [parts of the folder that lead out of the download folder were dropped]");
  EXPECT_EQ(downloadDir.folders, std::vector<std::string>{"home/x/下载"});
}

// The reader's fast paths (vector search, strings passed over sixteen bytes
// at a time) read every list as the plain ones do: lists one a line in each
// form, escapes split across pieces, malformed and at the very end.
TEST(TaskList, FastPathsAgreeWithThePlainReader) {
  const std::string references = Replace(Replace(kList, "&", "&amp;"), "\"", "&quot;");
  const std::vector<std::string> texts = {
      "thunderx://" + kList + "\nthunderx://" + PercentAll(kList) + "\nthunderx://" + references +
          "\nthunderx://" + B64(kList) + "=\n",
      "thunderx://" + PercentAll(kList).substr(0, 40) + "%G1%7" ,
      "thunderx://" + Replace(references, "&quot;url", "&nosuch;url") + " thunderx://{&#xD800;",
      "thunderx://%7B%22tasks%22%3A%5B%7B%22url%22%3A%22http%3A%2F%2Fa%2F1%22%7D%5D%7D%",
      "thunderx://{&quot;tasks&quot;:[{&quot;url&quot;:&quot;http://a/1&quot;}]}&qu",
      "thunderx://" + B64(kList).substr(0, 50) + "\n" + Th("http://after/1"),
      // Malformed escapes inside the lists' strings, stood for themselves.
      "thunderx://" + Replace(PercentAll(kList), "%E9%9B%86", "%G1%7") + " x",
      "thunderx://" + Replace(Replace(references, "第01集", "&nosuch;&#xD800;&amp&#38;&#x2F;"), "ftp", "&#102;tp"),
      // A list that ends in an escape, one cut by a line break inside an
      // escape, and one whose first byte is no escape.
      "thunderx://%7B%22tasks%22%3A%5B%7B%22url%22%3A%22http%3A%2F%2Fa%2F1%22%7D%5D%7D%20" + Th("http://b/2"),
      "thunderx://%7B%22tasks%22%3A%5B%7B%22url%22%3A%22http%3A%2F%2Fa%2F1%22%7D%5D%7\n" + Th("http://c/3"),
      "thunderx://&thunder://" + Th("http://d/4").substr(10) + " thunderx://%zz" + Th("http://e/5"),
      // A list that breaks early: the escapes after it are none of its.
      "thunderx://%4B%22tasks%22 x&#57;&amp;%41\nthunderx://&#123;&quot;tasks&quot;:[]&#125;%7B",
  };
  std::vector<SearchKernel> kernels;
  for (const SearchKernel k : {SearchKernel::Sse2, SearchKernel::Avx2}) {
    if (SearchKernelAvailable(k)) kernels.push_back(k);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const Collector plain = ScanText(text, std::string::npos, SearchKernel::Plain);
    for (const std::size_t piece : {std::string::npos, std::size_t{1}, std::size_t{3}}) {
      const Collector pieces = ScanText(text, piece, SearchKernel::Plain);
      EXPECT_EQ(pieces.lines, plain.lines) << "pieces of " << piece;
      EXPECT_EQ(pieces.spans, plain.spans) << "pieces of " << piece;
      EXPECT_EQ(pieces.folders, plain.folders) << "pieces of " << piece;
      EXPECT_EQ(pieces.mended, plain.mended) << "pieces of " << piece;
      for (const SearchKernel kernel : kernels) {
        const Collector fast = ScanText(text, piece, kernel);
        EXPECT_EQ(fast.lines, plain.lines) << SearchKernelName(kernel) << ", pieces of " << piece;
        EXPECT_EQ(fast.spans, plain.spans) << SearchKernelName(kernel) << ", pieces of " << piece;
      }
    }
  }
  // The first text is four lists, each read whole; in the malformed ones,
  // every task is still read.
  EXPECT_EQ(ScanText(texts[0]).lines.size(), 4 * kTasks.size());
  EXPECT_EQ(ScanText(texts[6]).lines.size(), kTasks.size());
  EXPECT_EQ(ScanText(texts[7]).lines.size(), kTasks.size());
}

struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

// What is wrong with a list or a task is said for it; every other task is
// still read, and the text after it is scanned on.
TEST(TaskList, BrokenListsAndTasks) {
  const std::string after = " " + Th("http://after/x");
  const std::string link = "link thunder http://after/x";
  const std::string deep = std::string(70, '[') + std::string(70, ']');
  const std::vector<Case> cases = {
      {"cut short by the line's end", R"(thunderx://{"tasks":[{"url":"http://a/1"},{"url":"http://a/2)" "\n" + after,
       {"task 1.1 thunderx http://a/1", "list 1 of 1 cut short: the task list's object does not close", link}},
      {"cut short by the text's end", R"(thunderx://{"tasks":[{"url":"http://a/1"})",
       {"task 1.1 thunderx http://a/1", "list 1 of 1 cut short: the task list's object does not close"}},
      {"brackets that do not match", R"(thunderx://{"tasks":[{"url":"http://a/1"}}])" + after,
       {"task 1.1 thunderx http://a/1", "list 1 of 1 error: the task list is not valid JSON", link}},
      {"an empty list", R"(thunderx://{"tasks":[]})" + after, {"list 1 of 0 error: the task list holds no task", link}},
      {"no tasks", R"(thunderx://{"taskGroupName":"x"})" + after,
       {"list 1 of 0 error: the \"thunderx://\" object has no \"tasks\": no task list", link}},
      {"a program's command", R"(thunderx://{"opt":"web:open","params":{"url":")" + Th("http://evil/x") + R"("}})" + after,
       {"list 1 of 0 error: the \"thunderx://\" object asks a program to act (\"opt\"), not to download: nothing in "
        "it is followed",
        link}},
      {"no JSON", "thunderx://hello world" + after,
       {"list 1 of 0 error: \"thunderx://\" is followed by no task list", link}},
      {"nothing", "thunderx:// and" + after,
       {"list 1 of 0 error: \"thunderx://\" is followed by no task list", link}},
      {"tasks without a url, not objects, not JSON",
       R"(thunderx://{"tasks":[{"name":"a"},{"url":""},7,{"url":x},{"url":"http://a/5"}]})" + after,
       {"task 1.1 thunderx error: the task has no \"url\"", "task 1.2 thunderx error: the task has no \"url\"",
        "task 1.3 thunderx error: the task is not a JSON object", "task 1.4 thunderx error: the task is not valid JSON",
        "task 1.5 thunderx http://a/5", "list 1 of 5", link}},
      {"a url that is no address", R"(thunderx://{"tasks":[{"url":"just words"},{"url":"thunderx://{}"}]})",
       {"task 1.1 thunderx error: the task's url is not an address",
        "task 1.2 thunderx error: a task list inside a task list is not read", "list 1 of 2"}},
      {"a link nested past the limit",
       R"(thunderx://{"tasks":[{"url":")" + Th(Th(Th(Th(Th(Th(Th(Th(Th("http://a/9"))))))))) + R"("}]})",
       {"task 1.1 thunderx>thunder>thunder>thunder>thunder>thunder>thunder>thunder>thunder error: links nested more "
        "than 8 levels deep",
        "list 1 of 1"}},
      {"nested too deep", R"(thunderx://{"tasks":[{"url":"http://a/1","x":)" + deep + "}]}" + after,
       {"list 1 of 0 error: the task list is nested too deep", link}},
      {"trailing commas", R"(thunderx://{"tasks":[{"url":"http://a/1"},],})",
       {"task 1.1 thunderx http://a/1", "list 1 of 1 [the task list is not valid JSON]"}},
      {"fields after the tasks", R"(thunderx://{"tasks":[{"url":"http://a/1"}],"referer":"http://r/"})",
       {"task 1.1 thunderx http://a/1",
        "list 1 of 1 [a field of the task list comes after its tasks and applies to none of them]"}},
      {"a referer that is no web page", R"(thunderx://{"referer":"file:///etc/passwd","tasks":[{"url":"http://a/1"}]})",
       {"task 1.1 thunderx http://a/1",
        "list 1 of 1 [the task list's referer is not an http or https address; not sent]"}},
      {"JSON escapes", R"(thunderx://{"taskGroupName":"\u7b2c\"1\"","tasks":[{"url":"http:\/\/a\/1","name":"a\\b"}]})",
       {"task 1.1 thunderx http://a/1 name=a_b folder=第_1_ [the name was made a safe file name]",
        "list 1 of 1 [the folder was made safe]"}},
      {"downloadDir, and taskGroupName before it",
       R"(thunderx://{"downloadDir":"D","tasks":[{"url":"http://a/1"}]} thunderx://{"taskGroupName":"G","downloadDir":"D","tasks":[{"url":"http://a/1"}]})",
       {"task 1.1 thunderx http://a/1 folder=D", "list 1 of 1", "task 2.1 thunderx http://a/1 folder=G", "list 2 of 1"}},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::string::npos, std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
      EXPECT_EQ(ScanText(c.text, piece).lines, c.lines);
    }
  }
}

// A list's tasks are parsed together, a batch at a time; a task that does
// not parse, or that parses in its own way (GBK, a field given twice), reads
// as it does alone, in a long list and in pieces, whatever batch it is in.
TEST(TaskList, TasksReadTogetherAgreeWithEachAlone) {
  // The first five parse as JSON, the others do not (or not as UTF-8).
  const std::vector<std::string> odd = {
      "7", R"("http://a/string")", R"({"url":"http://a/first","url":3})",
      R"({"url":3,"url":"http://a/second","dir":"d","dir":null})",
      R"({"url":"http://a/nested","x":[{"url":"http://b/"}],"name":"n"})", R"({"url":x})",
      R"({"url":"http://a/)" + kGbkName + R"(","name":")" + kGbkName + R"("})", R"({"url":"http://a/trailing"} 1)",
      R"({"url":"http://a/)" + std::string(LargestTask, 'x') + R"("})"};
  std::string list = R"(thunderx://{"taskGroupName":"G","tasks":[)";
  std::vector<std::string> alone;
  for (std::size_t i = 0; i < 1500; ++i) {
    // Those that parse in a batch that parses (read at once there); all of
    // them in a later batch, which does not (each read alone there).
    const std::size_t k = i >= 100 && i < 105 ? i - 100 : i >= 1000 && i < 1000 + odd.size() ? i - 1000 : odd.size();
    const std::string address = "http://a/" + std::to_string(i);
    const std::string task = k < odd.size() ? odd[k]
                                            : R"({"url":")" + (i % 2 ? Th(address) : address) + R"(","name":")" +
                                                  std::to_string(i) + R"(.jpg","size":1})";
    list += (i == 0 ? "" : ",") + task;
    // The same task as the only one of its list.
    for (const std::string& line : ScanText(R"(thunderx://{"taskGroupName":"G","tasks":[)" + task + "]}").lines) {
      if (line.rfind("task 1.1 ", 0) == 0) alone.push_back("task 1." + std::to_string(i + 1) + line.substr(8));
    }
  }
  list += "]}";
  alone.push_back("list 1 of 1500");
  for (const std::size_t piece : {std::string::npos, std::size_t{4099}}) {
    SCOPED_TRACE("in pieces of " + std::to_string(piece));
    EXPECT_EQ(ScanText(list, piece).lines, alone);
  }
}

// Plain tasks are read without the parser: at the edges of what that reads
// (numbers, literals, blanks, escapes, control bytes, broken objects), each
// task reads as JSON says, alone and among plain ones.
TEST(TaskList, PlainTasksReadAsJsonSays) {
  const std::string ok = "task 1.1 thunderx http://a/1";
  const std::string invalid = "task 1.1 thunderx error: the task is not valid JSON";
  const std::string noUrl = "task 1.1 thunderx error: the task has no \"url\"";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"url":"http://a/1","size":-0.5,"n":0,"m":-12})", ok},
      {R"({"url":"http://a/1","size":1e5})", ok},
      {R"({"url":"http://a/1","size":1.5E-3})", ok},
      {R"({"url":"http://a/1","size":12345678901234567})", ok},
      {R"({"url":"http://a/1","size":01})", invalid},
      {R"({"url":"http://a/1","size":-})", invalid},
      {R"({"url":"http://a/1","size":2.})", invalid},
      {R"({"url":"http://a/1","size":.5})", invalid},
      {R"({"url":"http://a/1","ok":true,"no":false,"x":null})", ok},
      {R"({"url":"http://a/1","x":tru})", invalid},
      {R"({"url":"http://a/1","x":nulls})", invalid},
      {R"({"u\u0072l":"http://a/1"})", ok},
      {R"({"url":"http:\/\/a\/1"})", ok},
      {"{\"url\":\"http://a/1\tx\"}", invalid},
      {" {\t\"url\" : \"http://a/1\" ,\t \"name\" :\"n.jpg\" } ", ok + " name=n.jpg"},
      {R"({"url":"http://a/1","url":5})", noUrl},
      {R"({"url":5,"url":"http://a/1"})", ok},
      {R"({"url":"http://a/1",})", invalid},
      {R"({"url":"http://a/1" "name":"x"})", invalid},
      {R"({"url" "http://a/1"})", invalid},
      {R"({})", noUrl},
      {R"({"url":"http://a/1","x":{"url":"http://b/"}})", ok},
  };
  for (const auto& [task, line] : cases) {
    SCOPED_TRACE(task);
    EXPECT_EQ(ScanText(R"(thunderx://{"tasks":[)" + task + "]}").lines[0], line);
    // Between plain tasks: the same.
    const std::vector<std::string> lines =
        ScanText(R"(thunderx://{"tasks":[{"url":"http://a/0"},)" + task + R"(,{"url":"http://a/2"}]})").lines;
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "task 1.2" + line.substr(8));
  }
}

// A record is one list, whose JSON may span lines.
TEST(TaskList, RecordsHoldOneListOverLines) {
  Scan scan(false);
  Collector items;
  const std::string record = "thunderx://{\n  \"tasks\": [\n    {\"url\": \"http://a/1\"},\n    {\"url\": \"" +
                             Th("http://a/2") + "\"}\n  ]\n} and what follows";
  scan.Feed(record, items.sink, items);
  scan.End(items.sink, items);
  EXPECT_EQ(items.lines, (std::vector<std::string>{"task 1.1 thunderx http://a/1", "task 1.2 thunderx>thunder http://a/2",
                                                   "list 1 of 2"}));
}

// A list of many tasks is read with the memory of one: each task is handed
// over as soon as it is read, before the list ends.
TEST(TaskList, TasksArriveBeforeTheListEnds) {
  Scan scan(true);
  Collector items;
  scan.Feed(R"(thunderx://{"tasks":[{"url":"http://a/1"},{"url":"http://a/2"},{"url":"http://a/3)", items.sink, items);
  EXPECT_EQ(items.lines, (std::vector<std::string>{"task 1.1 thunderx http://a/1", "task 1.2 thunderx http://a/2"}));
}

struct Name {
  std::string given, safe;
};

// What a scan hands out, each as its kind: where it starts (said first, by
// Started), and what it is.
struct Items final : ScanItems {
  void Started(const TextPosition& start) override { said.push_back("at " + std::to_string(start.offset)); }
  void Link(const LinkReport& link) override {
    said.push_back("link " + Chain(link.chain) + " " + sink.text);
    sink.text.clear();
  }
  void Unusable(const LinkReport& link) override {
    said.push_back("unusable " + Chain(link.chain) + (link.error.empty() ? " cut short" : " error"));
    sink.text.clear();
  }
  void Task(const TaskReport& task, std::string_view address) override {
    said.push_back("task " + std::to_string(task.task) + (task.error.empty() ? " " + std::string(address) : " error"));
  }
  void List(const ListReport& list) override {
    said.push_back("list of " + std::to_string(list.tasks) + (list.error.empty() ? "" : " error"));
    sink.text.clear();
  }
  void NoLink() override { said.push_back("no link"); }

  StringSink sink;
  std::vector<std::string> said;
};

std::vector<std::string> ScanItemsOf(std::string_view text, std::size_t piece) {
  Scan scan(true);
  Items items;
  for (std::size_t at = 0; at < text.size(); at += piece) scan.Feed(text.substr(at, piece), items.sink, items);
  scan.End(items.sink, items);
  return items.said;
}

// Each thing in a text comes out as what it is, in the text's order, each
// after where it starts; a list's tasks before the list, which ends last.
TEST(Scan, HandsOutEachItemAsWhatItIs) {
  const std::string good = Th("http://a/1.zip");
  const std::string list = R"(thunderx://{"tasks":[{"url":"http://a/2"},{"name":"none"}]})";
  const std::string text = good + " " + good.substr(0, 20) + "\n" + list + " thunderx://{\"opt\":\"x\"}";
  const std::vector<std::string> expected = {
      "at 0", "link thunder http://a/1.zip",
      "at " + std::to_string(good.size() + 1), "unusable thunder cut short",
      "at " + std::to_string(good.size() + 22), "task 1 http://a/2", "task 2 error", "list of 2",
      "at " + std::to_string(good.size() + 23 + list.size()), "list of 0 error"};
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, text.size()}) {
    EXPECT_EQ(ScanItemsOf(text, piece), expected) << "pieces of " << piece;
  }
}

// Links one a line, the text users have most, give the same items scanned
// as a text (LF or CRLF) as each line converted as a record. (A fragment of
// a link is where they part: scanning says it is cut short, a record gives
// what it holds.)
TEST(Scan, ScanningLinesAgreesWithTheirRecords) {
  const std::vector<std::string> lines = {
      Th("http://a/1.zip"), Fg("ftp://b/2.iso"), "qqdl://" + B64("http://c/3"), Th("qqdl://" + B64("http://d/4")),
      R"(thunderx://{"tasks":[{"url":"http://e/5"},{"url":")" + Th("http://e/6") + R"("}]})", "no link here",
      "qqdl://" + B64("http://f/7") + " after"};
  std::vector<std::string> records;
  for (const std::string& line : lines) {
    Scan scan(false);
    Items items;
    scan.Feed(line, items.sink, items);
    scan.End(items.sink, items);
    for (const std::string& said : items.said) {
      if (said != "no link") records.push_back(said);
    }
  }
  for (const char* end : {"\n", "\r\n"}) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    std::vector<std::string> scanned;
    for (const std::string& said : ScanItemsOf(text, 7)) {
      if (!said.starts_with("at ")) scanned.push_back(said);
    }
    EXPECT_EQ(scanned, records) << (end[0] == '\r' ? "CRLF" : "LF");
  }
}

// Links on one line, blank-separated (a post, a page written on one line),
// give what they give one a line; a line break among them still ends the
// payload it cuts, wherever the pieces fall.
TEST(Scan, LinksOnOneLineAgreeWithOneALine) {
  std::vector<std::string> links;
  for (int i = 0; i < 300; ++i) {
    links.push_back(i % 3 == 0 ? Th("http://a/" + std::to_string(i)) : i % 3 == 1 ? Fg("ftp://b/" + std::to_string(i))
                                                                                  : "qqdl://" + B64("http://c/" + std::to_string(i)));
  }
  const std::string cut = Th("http://d/cut/at/a/line/break").substr(0, 24);
  std::string oneLine, lineEach;
  for (std::size_t i = 0; i < links.size(); ++i) {
    const std::string link = i == 150 ? cut : links[i];
    oneLine += link + (i == 150 ? "\r\n" : " ");
    lineEach += link + "\n";
  }
  const auto withoutPlaces = [](std::vector<std::string> said) {
    std::erase_if(said, [](const std::string& item) { return item.starts_with("at "); });
    return said;
  };
  const std::vector<std::string> whole = ScanItemsOf(oneLine, oneLine.size());
  EXPECT_EQ(withoutPlaces(whole), withoutPlaces(ScanItemsOf(lineEach, lineEach.size())));
  EXPECT_EQ(std::count(whole.begin(), whole.end(), "unusable thunder cut short"), 1);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
    EXPECT_EQ(ScanItemsOf(oneLine, piece), whole) << "pieces of " << piece;
  }
}

// Names and folders written to get out of the download folder, or to be
// taken for something else, stay inside it as plain components.
TEST(SafeNames, HostileNames) {
  const std::string longName = std::string(300, 'a') + ".mp4";
  const std::string longChinese = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "集";
    return s;
  }();
  const std::vector<Name> names = {
      {"第01集.mp4", "第01集.mp4"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"..\\..\\Windows\\win.ini", "_.._Windows_win.ini"},
      {"/etc/passwd", "_etc_passwd"},
      {"C:\\autoexec.bat", "C__autoexec.bat"},
      {"\\\\host\\share\\x", "__host_share_x"},
      {"..", ""},
      {".", ""},
      {" . ", ""},
      {"", ""},
      {"a\nb\r\tc\x01.txt", "a_b__c_.txt"},
      {std::string("nul\0.txt", 8), "nul_.txt"},
      {"a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
      {"  name.mp4. ", "name.mp4"},
      {".hidden", "hidden"},
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"COM1.mp4", "_COM1.mp4"},
      {"lpt9", "_lpt9"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"harmless\xe2\x80\xaegpj.exe", "harmless_gpj.exe"},  // U+202E, a right-to-left override
      {"a\xe2\x81\xa6" "b", "a_b"},                         // U+2066
      {"a\xc2\x85" "b", "a_b"},                             // U+0085, a C1 control
      {"%2e%2e%2fetc", "%2e%2e%2fetc"},                     // percent-escapes are no separators here
      {longName, std::string(251, 'a') + ".mp4"},
      {longChinese, longChinese.substr(0, 255)},
      {kGbkName, "第一集.rmvb"},                            // a GBK name is read as GB18030
  };
  for (const Name& n : names) {
    SCOPED_TRACE(n.given);
    const SafePath safe = SafeFileName(n.given);
    EXPECT_EQ(safe.path, n.safe);
    EXPECT_LE(safe.path.size(), LongestComponent);
    EXPECT_EQ(safe.warning == nullptr, n.given == n.safe || n.given.empty());
  }
  struct Folder {
    std::string given, safe;
    const char* warning;
  };
  const char* const out = "parts of the folder that lead out of the download folder were dropped";
  const char* const made = "the folder was made safe";
  const std::vector<Folder> folders = {
      {"第一季/花絮", "第一季/花絮", nullptr},
      {"a\\b", "a/b", nullptr},
      {"../../../etc", "etc", out},
      {"/etc/cron.d", "etc/cron.d", out},
      {"C:\\Windows\\System32", "Windows/System32", out},
      {"\\\\host\\share", "host/share", out},
      {"a/./b/../c", "a/b/c", out},
      {"a//b/", "a/b", nullptr},
      {"..", "", out},
      {"CON/aux/x", "_CON/_aux/x", made},
      {"a/ b /c.", "a/b/c", made},
      {"季\xe2\x80\xae/x", "季_/x", made},
  };
  for (const Folder& f : folders) {
    SCOPED_TRACE(f.given);
    const SafePath safe = SafeFolder(f.given);
    EXPECT_EQ(safe.path, f.safe);
    EXPECT_STREQ(safe.warning, f.warning);
  }
}

// Hostile names reach no task's report as they were, whatever form carried
// them: references and JSON escapes are read before names are made safe.
TEST(SafeNames, AnAddresssOwnFileName) {
  const struct {
    const char* address;
    std::string name;
    bool notUtf8;
  } cases[] = {
      {"http://a/%B5%DA%D2%BB%BC%AF.rmvb?x=1#y", "第一集.rmvb", true},  // GBK, read as GB18030
      {"http://a/%E7%AC%AC.mp4", "第.mp4", false},
      {"http://a/b.iso#part/2", "b.iso", false},         // a '/' after the fragment's '#' or the query's '?'
      {"http://a/f.bin?name=x/y.zip#z", "f.bin", false},  // is no folder of the path
      {"http://a/100%.zip", "100%.zip", false},  // a '%' that escapes nothing stands for itself
      {"http://a/x%4", "x%4", false},
      {"http://a/%zz%41", "%zzA", false},
      {"http://a/b%2Fc", "b/c", false},          // made safe where it is used
      {"http://a/dir/", "", false},
      {"http://a", "", false},
      {"no address", "", false},
  };
  for (const auto& c : cases) {
    bool notUtf8 = !c.notUtf8;
    EXPECT_EQ(AddressFileName(c.address, &notUtf8), c.name) << c.address;
    EXPECT_EQ(notUtf8, c.notUtf8) << c.address;
  }
}

TEST(SafeNames, NoFormSmugglesAName) {
  const std::string list = R"(thunderx://{"taskGroupName":"..\/..","tasks":[{"url":"http://a/1",)"
                           R"("name":"&#46;&#46;&#47;x","dir":"\u002e\u002e/\u002e\u002e/y"}]})";
  const Collector scanned = ScanText(list);
  ASSERT_EQ(scanned.lines.size(), 2u);
  EXPECT_EQ(scanned.lines[0],
            "task 1.1 thunderx http://a/1 name=&#46;&#46;&#47;x folder=y [parts of the folder that lead out of the "
            "download folder were dropped]");
  const Collector attribute = ScanText("thunderx://" + Replace(list.substr(11), "\"", "&quot;"));
  ASSERT_EQ(attribute.lines.size(), 2u);
  EXPECT_NE(attribute.lines[0].find("name=_x folder=y"), std::string::npos) << attribute.lines[0];
}

}  // namespace
}  // namespace quenlow::links
