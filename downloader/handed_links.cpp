/*
 * Turns given texts into rows and keeps those rows in step with what aria2 says of their
 * downloads. Add scans a text through Reading, which appends its rows; for sending, ToSend gives
 * the chosen rows fresh GIDs and Answer records the result, after which Following and Followed are
 * called in turn with each status request between them. All of them work on rows_ by index, so the
 * index list passed to ToSend or got from Following must go unchanged to Answer or Followed. Add
 * puts new rows after the existing ones, so indices already handed out keep their meaning.
 */
#include "downloader/handed_links.h"

#include <algorithm>

#include "conversion/charset.h"
#include "conversion/display.h"
#include "downloader/aria2_input.h"
#include "downloader/desktop_query.h"
#include "links/safe_names.h"
#include "links/scan.h"
#include "links/link_writer.h"
#include "messages/messages.h"

namespace quenlow::downloader {
namespace {

using messages::Text;

// The longest address shown whole; longer ones are shortened in the middle,
// as the window shortens its output.
constexpr std::int32_t kShownLimit = 120;

std::vector<std::string> Localized(const std::vector<std::string>& warnings) {
  std::vector<std::string> said;
  said.reserve(warnings.size());
  for (const std::string& warning : warnings) said.push_back(Text::Fixed(warning).localized);
  return said;
}

// `task` is null for a link outside a list; a task's report is passed on to Aria2Lines with its
// address.
void SetAddress(HandedRow& row, std::string_view address, const links::TaskReport* task) {
  row.address = std::string(address);
  row.shown = charset::AsUtf8(ShortenForDisplay(address, kShownLimit));
  Aria2Input input = Aria2Lines(address, task);
  // With a reason against sending, the row keeps its address for showing and copying, while
  // aria2Lines and download stay empty.
  if ((row.notSendable = input.why) != nullptr) return;
  row.aria2Lines = std::move(input.lines);
  row.download = {std::move(input.uri), std::move(input.out), std::move(input.referer)};
}

// Rows from one text: a row for each link, each task, and each list, which
// heads its tasks.
class Reading final : public links::ScanItems {
 public:
  explicit Reading(std::vector<HandedRow>& rows) : rows_(rows) {}

  void Read(std::string_view text) {
    scan_.Feed(text, address_, *this);
    scan_.End(address_, *this);
  }

 private:
  // The largest value stands for no list, since 0 is a valid row index.
  static constexpr std::size_t kNoList = static_cast<std::size_t>(-1);

  // The scan has written the link's address to address_ by now; it is cleared at the end so that
  // the next one starts empty.
  void Link(const links::LinkReport& link) override {
    HandedRow& row = rows_.emplace_back();
    row.chain = ChainText(link.chain);
    row.warnings = Localized(link.warnings);
    SetAddress(row, address_.text, nullptr);
    address_.text.clear();
  }

  void Unusable(const links::LinkReport& link) override {
    HandedRow& row = rows_.emplace_back();
    row.kind = HandedRow::Kind::Nothing;
    row.chain = ChainText(link.chain);
    row.error = messages::Unusable(link.error, link.cutShort).localized;
    // Whatever was written of the address before the link failed is dropped, so it cannot run into
    // the next one.
    address_.text.clear();
  }

  // A task's address comes as an argument, not through address_. A task with an error still gets
  // its row, so that it shows under its list.
  void Task(const links::TaskReport& report, std::string_view address) override {
    // The first task marks where the list's own row will go, since List is called after the tasks.
    if (listStart_ == kNoList) listStart_ = rows_.size();
    HandedRow& row = rows_.emplace_back();
    row.ofList = true;
    row.chain = ChainText(report.chain);
    row.path = report.path;
    row.referer = report.referer;
    if (!report.error.empty()) {
      row.kind = HandedRow::Kind::Nothing;
      row.error = Text::Fixed(report.error).localized;
    } else {
      row.kind = HandedRow::Kind::Task;
      row.warnings = Localized(report.warnings);
      SetAddress(row, address, &report);
    }
  }

  void List(const links::ListReport& list) override {
    HandedRow row;
    row.kind = HandedRow::Kind::List;
    row.chain = ChainText({links::Scheme::List});
    row.folder = list.folder;
    row.tasks = list.tasks;
    row.referer = list.referer;
    row.warnings = Localized(list.warnings);
    if (!list.error.empty() || !list.cutShort.empty()) row.error = messages::Unusable(list.error, list.cutShort).localized;
    // The list's own row heads its tasks.
    const std::size_t at = listStart_ == kNoList ? rows_.size() : listStart_;
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
    // Reset, or the next list's row would be put above this one's tasks.
    listStart_ = kNoList;
    address_.text.clear();
  }

  std::vector<HandedRow>& rows_;
  links::Scan scan_{true};
  links::StringSink address_;
  std::size_t listStart_ = kNoList;
};

}  // namespace

std::string ChainText(const std::vector<links::Scheme>& chain) {
  std::string text;
  for (const links::Scheme scheme : chain) {
    if (!text.empty()) text += " \xE2\x86\x92 ";  // →
    text += links::SchemeName(scheme);
  }
  return text;
}

// Returns the index of the text's first row. A text given before adds nothing and leaves arrived_
// as it was; the index returned is then the number of rows, one past the last.
std::size_t HandedLinks::Add(std::string_view text) {
  const std::size_t first = rows_.size();
  const auto [kept, added] = given_.emplace(text);
  if (!added) return first;
  texts_.push_back({*kept, first});
  const std::size_t before = rows_.size();
  Reading(rows_).Read(text);
  // A link that gives nothing is shown as it was given.
  for (std::size_t i = before; i < rows_.size(); ++i) {
    // A list's failed task is left out, because `text` is the whole list and not that task's own
    // link.
    if (rows_[i].kind == HandedRow::Kind::Nothing && !rows_[i].ofList && rows_[i].shown.empty()) {
      rows_[i].shown = charset::AsUtf8(ShortenForDisplay(text, kShownLimit));
    }
  }
  // Even a text without any link gets a row, so each new text leaves something to see.
  if (rows_.size() == before) {
    HandedRow row;
    row.kind = HandedRow::Kind::Nothing;
    row.shown = charset::AsUtf8(ShortenForDisplay(text, kShownLimit));
    row.error = Text::Fixed(N_("no link found")).localized;
    rows_.push_back(std::move(row));
  }
  arrived_ = std::chrono::steady_clock::now();
  return first;
}

std::string HandedLinks::Addresses() const {
  std::string text;
  for (const HandedRow& row : rows_) {
    if (!row.hasAddress()) continue;
    text += row.address;
    text += '\n';
  }
  return text;
}

std::string HandedLinks::Aria2File() const {
  std::string file;
  for (const HandedRow& row : rows_) {
    // A row that aria2 cannot take has an address but empty aria2Lines, so it adds nothing here.
    if (row.hasAddress()) file += row.aria2Lines;
  }
  return file;
}

bool HandedLinks::AnyAddress() const {
  return std::any_of(rows_.begin(), rows_.end(), [](const HandedRow& row) { return row.hasAddress(); });
}

bool HandedLinks::AnyEd2k() const {
  return std::any_of(rows_.begin(), rows_.end(),
                     [](const HandedRow& row) { return row.hasAddress() && IsEd2k(row.address); });
}

bool HandedLinks::AnySendable() const {
  return std::any_of(rows_.begin(), rows_.end(), [](const HandedRow& row) { return row.sendable(); });
}

std::vector<std::size_t> HandedLinks::Sendable() const {
  std::vector<std::size_t> sendable;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].sendable()) sendable.push_back(i);
  }
  return sendable;
}

// Null when there is no address, more than one, or one that is not a web address. The pointer
// leads into rows_ and is good only until the rows change.
const std::string* HandedLinks::SingleWebAddress() const {
  const std::string* only = nullptr;
  for (const HandedRow& row : rows_) {
    if (!row.hasAddress()) continue;
    if (only != nullptr) return nullptr;
    only = &row.address;
  }
  return only != nullptr && links::IsWebAddress(*only) ? only : nullptr;
}

namespace {

// The row queued under `gid`, waiting for aria2's first word of it.
void Await(HandedRow& row, std::string gid) {
  row.queued = true;
  row.gid = std::move(gid);
  // `gid` is a copy, so clearing the status is fine even when the caller took the GID from it, as
  // Followed does. Sizes and errors of an earlier download go with it.
  row.status = {};
  row.status.state = DownloadStatus::State::Waiting;
  // Makes Followed report the first status as a change even if it equals the waiting one set here.
  row.followed = false;
}

}  // namespace

void HandedLinks::Answer(const std::vector<std::size_t>& sent, const SendAnswer& answer,
                         const Aria2Settings& settings) {
  const std::string trouble = Trouble(answer.state, settings.rpc, answer.status).localized;
  // `each` may be shorter than `sent`, as sending stops at a batch without an answer. Of 1200
  // downloads in batches of 500 with the second timing out, the first 500 rows get their own
  // answers and the other 700 the trouble.
  for (std::size_t i = 0; i < sent.size(); ++i) {
    HandedRow& row = rows_[sent[i]];
    row.answered = true;
    if (i < answer.each.size()) {
      row.answer = Outcome(answer.each[i]).localized;
      row.sentDir = settings.dir;
      Await(row, answer.each[i].gid);
      // Must come after Await, which marks every row as queued; a refused download has an empty
      // GID and is set back here.
      row.queued = answer.each[i].queued();
    } else if ((answer.state == RpcState::Lost || answer.state == RpcState::TimedOut) && IsGid(row.download.gid)) {
      // It may have been taken: followed under the GID it was sent with,
      // as one queued; aria2 says soon whether it knows it.
      row.answer = trouble;
      row.sentDir = settings.dir;
      Await(row, row.download.gid);
    } else {
      // In the remaining states, or without a usable GID, there is nothing to follow, so the row
      // only shows the trouble.
      row.queued = false;
      row.answer = trouble;
    }
  }
}

// The new GID is stored in the row as well as in the copy sent, because Answer needs it when the
// reply is lost. Where RandomGid gives none, such a row is not followed.
std::vector<Aria2Download> HandedLinks::ToSend(const std::vector<std::size_t>& sent) {
  std::vector<Aria2Download> downloads;
  downloads.reserve(sent.size());
  for (const std::size_t i : sent) {
    // A GID of its own each time it goes: one sent before either is known
    // to aria2 (and so not sendable) or is done with there.
    rows_[i].download.gid = RandomGid();
    downloads.push_back(rows_[i].download);
  }
  return downloads;
}

// The GIDs to ask about are to be taken in this order, since Followed matches answers to rows by
// position.
std::vector<std::size_t> HandedLinks::Following() const {
  std::vector<std::size_t> asked;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].following()) asked.push_back(i);
  }
  return asked;
}

// Returns the rows whose status changed, so that only those need redrawing.
std::vector<std::size_t> HandedLinks::Followed(const std::vector<std::size_t>& asked, const StatusAnswer& answer) {
  std::vector<std::size_t> changed;
  // A failed request says nothing about the downloads, so the rows keep their last known status.
  if (answer.state != RpcState::Answered) return changed;
  for (std::size_t i = 0; i < asked.size() && i < answer.each.size(); ++i) {
    HandedRow& row = rows_[asked[i]];
    if (row.followed && row.status == answer.each[i]) continue;
    row.status = answer.each[i];
    row.followed = true;
    // Its description is done: the file it leads to is the row's now.
    if (!row.status.followedBy.empty()) Await(row, row.status.followedBy);
    changed.push_back(asked[i]);
  }
  return changed;
}

// Marks a row as taken by aria2 without a SendAnswer; it then waits for its first status like one
// that was sent.
void HandedLinks::Queued(std::size_t i, std::string gid) {
  rows_[i].answered = true;
  Await(rows_[i], std::move(gid));
}

void HandedLinks::Done(std::size_t i, std::string gid, DownloadStatus status, std::string sentDir) {
  HandedRow& row = rows_[i];
  // With `followed` set, a later status equal to the one given here is not reported as a change.
  row.answered = row.queued = row.followed = true;
  row.gid = std::move(gid);
  row.status = std::move(status);
  row.sentDir = std::move(sentDir);
}

ProgressSum HandedLinks::SumOf(std::size_t list) const {
  ProgressSum sum;
  // A list's tasks stand directly below it, so the sum ends at the first row not of a list: for a
  // list at 3, tasks at 4 and 5 and a link at 6, it covers 4 and 5.
  for (std::size_t i = list + 1; i < rows_.size() && rows_[i].ofList; ++i) {
    if (rows_[i].queued) sum.Add(rows_[i].status);
  }
  return sum;
}

ProgressSum HandedLinks::Sum() const {
  ProgressSum sum;
  for (const HandedRow& row : rows_) {
    // Refused and unsent rows are not queued and so do not weigh on the total.
    if (row.queued) sum.Add(row.status);
  }
  return sum;
}

}  // namespace quenlow::downloader
