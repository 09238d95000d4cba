/*
 * Turns the state of the handed-over links into the strings and decisions a window needs: row
 * texts, summary lines, what a menu entry may do, what may be opened or retried. Functions that
 * take a row index read the row and its download status afresh on each call, so their results hold
 * only until the rows change. Empty strings, empty lists, a null method name and RowAction::None
 * are the ways of saying "nothing to do here". HandRowToEd2k alone writes to the rows; the mark it
 * leaves in handedTo is what TextsOf reads at the next drawing.
 */
#include "handover/row_texts.h"

#include "downloader/local_trust.h"

#include "conversion/charset.h"
#include "conversion/open_policy.h"
#include "downloader/desktop_query.h"
#include "downloader/local_trust.h"
#include "downloader/settings.h"
#include "handover/captions.h"
#include "links/forms.h"
#include "links/link_writer.h"
#include "messages/messages.h"

namespace quenlow::handover {

using downloader::HandedRow;
using messages::Text;

namespace {

// A download's or a sum's state and progress.
std::string ProgressNote(const messages::Text& state, std::uint64_t done, std::uint64_t total, std::uint64_t speed,
                         bool active) {
  return state.localized + " · " + downloader::ProgressText(done, total, speed, active).localized;
}

// A list's or the window's: all done, their size; else how far they came.
std::string SumNote(const downloader::ProgressSum& sum) {
  // A finished sum without failures needs no "done of total", so its size is taken from the bytes
  // done, and an unknown total does not matter here.
  if (sum.finished() && sum.failed == 0) return downloader::StateText(sum).localized + " · " + downloader::SizeText(sum.done);
  // An unknown total goes on as 0, so a partial sum of sizes is never shown as if it were the
  // whole.
  return ProgressNote(downloader::StateText(sum), sum.done, sum.totalKnown ? sum.total : 0, sum.speed, sum.active != 0);
}

}  // namespace

// The index is not checked here, unlike in the functions below: the caller must pass one below
// rows().size(). Notes are gathered in a fixed order (state or refusal, why not sent, error,
// warnings), and the tone is simply overwritten on the way, so the last step that sets it decides
// the colour of the whole note.
RowTexts TextsOf(const downloader::HandedLinks& links, std::size_t i) {
  const HandedRow& row = links.rows()[i];
  RowTexts texts;
  texts.chain = row.chain;
  switch (row.kind) {
    case HandedRow::Kind::List:
      texts.address = Text::Format(TaskList, {Text::Verbatim(std::to_string(row.tasks))}).localized;
      texts.savedAs = row.folder;
      break;
    case HandedRow::Kind::Link:
    case HandedRow::Kind::Task:
      texts.address = row.shown;
      // A task from a list shows its place within that list; a link on its own shows the output
      // name aria2 is given.
      texts.savedAs = row.ofList ? row.path : row.download.out;
      break;
    case HandedRow::Kind::Nothing:
      texts.address = row.shown;
      texts.savedAs = row.path;
      break;
  }
  const auto note = [&](const std::string& text) {
    if (!texts.notes.empty()) texts.notes += "; ";
    texts.notes += text;
  };
  using State = downloader::DownloadStatus::State;
  if (row.kind == HandedRow::Kind::List) {
    const downloader::ProgressSum sum = links.SumOf(i);
    // A list with nothing counted yet gets no note and keeps the plain tone, so it does not look
    // like a success.
    if (sum.count != 0) {
      note(SumNote(sum));
      texts.tone = sum.failed != 0 ? RowTexts::Tone::Bad : RowTexts::Tone::Good;
      // Without a known total, done stays unset rather than 0, which would read as a download that
      // has not begun.
      if (sum.totalKnown) texts.done = downloader::Fraction(sum.done, sum.total);
    }
  } else if (row.queued) {
    // What the download is now; aria2's name for it is in the tip.
    // Waiting or failed, the state says it all; done, its size.
    const downloader::DownloadStatus& status = row.status;
    const Text state = downloader::StateText(status);
    switch (status.state) {
      case State::Active:
      case State::Paused:
        note(ProgressNote(state, status.done, status.total, status.speed, status.state == State::Active));
        break;
      case State::Complete: note(state.localized + " · " + downloader::SizeText(status.total)); break;
      default: note(state.localized);
    }
    // Waiting, active and paused count as good along with complete: the tone marks trouble, not
    // progress.
    texts.tone = status.state == State::Error || status.state == State::Removed || status.state == State::Unknown
                     ? RowTexts::Tone::Bad
                     : RowTexts::Tone::Good;
    texts.tip = row.answer;
    // Where the state gives the reason in the user's words, aria2's own
    // stay in the tip.
    if (status.state == State::Error && downloader::ReasonOf(status.errorCode) != nullptr && !status.error.empty()) {
      texts.tip += (texts.tip.empty() ? "aria2: " : "\naria2: ") + status.error;
    }
    // Complete is set to 1.0 outright instead of being computed, so a finished file whose total is
    // 0 still shows as full.
    texts.done = status.state == State::Complete ? std::optional<double>(1.0)
                                                 : downloader::Fraction(status.done, status.total);
  } else if (row.answered) {
    // Answered but not queued means the send was turned down, so the answer itself is the note.
    note(row.answer);
    texts.tone = RowTexts::Tone::Bad;
  }
  if (row.hasAddress() && row.notSendable != nullptr) {
    // What aria2 cannot take, the desktop's ed2k program may: once handed
    // to it, that is what the row says.
    if (row.handedTo.empty()) note(Text::Format(NotSent, {Text::Fixed(row.notSendable)}).localized);
    // The ed2k program is an optional holding a bool: the outer test asks whether it is known if
    // the desktop has one, the dereference asks whether it does. While it is unknown, neither hint
    // is given.
    if (!row.handedTo.empty()) {
      note(Text::Format(Ed2kHanded, {Text::Verbatim(row.handedTo)}).localized);
      texts.tone = RowTexts::Tone::Good;
    } else if (downloader::IsEd2k(row.address) && links.ed2kProgram()) {
      note(messages::Localized(*links.ed2kProgram() ? Ed2kFromMenu : Ed2kNeeded));
    }
  }
  // This comes after the ed2k hand-over, so an error turns the tone bad even on a row just marked
  // good. Warnings are added last and leave the tone as it is.
  if (!row.error.empty()) {
    note(row.error);
    texts.tone = RowTexts::Tone::Bad;
  }
  for (const std::string& warning : row.warnings) note(warning);
  return texts;
}

downloader::Aria2Settings KeptSettings(std::string& said) {
  const std::string file = downloader::SettingsFile();
  std::string error;
  downloader::Aria2Settings kept = downloader::LoadSettings(file, &error);
  // The message is assigned in both cases, so a successful load clears what an earlier one left
  // there.
  said = error.empty() ? std::string()
                       : Text::Format(CannotReadSettings, {Text::Verbatim(file), Text::Verbatim(error)}).localized;
  return kept;
}

bool HoldsEnter(const downloader::HandedLinks& links) {
  const auto arrived = links.arrived();
  // The steady clock keeps a change of the system time from stretching or cutting short the hold.
  // Where nothing has arrived, Enter is not held.
  return arrived && std::chrono::steady_clock::now() - *arrived < SettleTime && links.AnySendable();
}

downloader::Aria2Settings SettingsGiven(std::string_view rpc, std::string_view secret, std::string_view dir,
                                        const downloader::Aria2Settings& kept) {
  downloader::Aria2Settings given;
  // Trimmed before the comparison below, so that stray blanks do not make the kept address look
  // like another one. The secret is taken exactly as typed, as blanks may belong to it.
  given.rpc = links::TrimBlanks(rpc);
  given.secret = std::string(secret);
  // A download manager's address is one the user accepted, not typed: the
  // secret kept for another address is not its to have.
  if (secret.empty() && (given.rpc == kept.rpc || given.rpc != downloader::ManagersRpc)) given.secret = kept.secret;
  given.dir = links::TrimBlanks(dir);
  given.aria2c = kept.aria2c;  // named in the settings file alone
  return given;
}

std::string AddressToOpen(const downloader::HandedLinks& links) {
  const std::string* address = links.SingleWebAddress();
  // The check is made on the address as the row holds it; encoding comes only after it has passed.
  if (address == nullptr || !IsOpenableAddress(*address)) return {};
  return links::PercentEncoded(*address);
}

std::string SendSummary(const downloader::SendAnswer& answer, const downloader::Aria2Settings& given) {
  if (answer.state == downloader::RpcState::Answered) {
    std::size_t queued = 0;
    // Entries are counted one by one because a send can be answered and still have links refused:
    // three answers with one refusal give 2 of 3.
    for (const downloader::DownloadAnswer& one : answer.each) queued += one.queued() ? 1 : 0;
    return Text::Format(SentCount, {Text::Verbatim(std::to_string(queued)),
                                    Text::Verbatim(std::to_string(answer.each.size()))})
        .localized;
  }
  std::string text = downloader::Trouble(answer.state, given.rpc, answer.status).localized;
  if (downloader::SuggestStart(answer.state)) {
    text += '\n' + Text::Format(StartAria2, {Text::Verbatim(downloader::StartCommand())}).localized;
  }
  return text;
}

std::string SumText(const downloader::HandedLinks& links) {
  const downloader::ProgressSum sum = links.Sum();
  if (sum.count == 0) return {};
  const Text count = Text::Format(DoneCount, {Text::Verbatim(std::to_string(sum.complete)),
                                              Text::Verbatim(std::to_string(sum.count))});
  // With all done, the count already says so, and only the size follows; SumNote would repeat the
  // state.
  if (sum.finished() && sum.failed == 0) return count.localized + " · " + downloader::SizeText(sum.done);
  return count.localized + " · " + SumNote(sum);
}

bool AsksBeforeClosing(const downloader::HandedLinks& links, bool ownAria2) {
  if (!ownAria2) return false;
  const downloader::ProgressSum sum = links.Sum();
  // Whatever is neither complete nor failed is still under way: 5 downloads with 3 complete and 1
  // failed leave one, so the window asks.
  return sum.count != sum.complete + sum.failed;
}

// Works on a copy of dir, whose trailing separators are dropped first. With dir "/dl/" and path
// "/dl/a/b.txt", dir becomes "/dl", the part below is "a/b.txt" and the result "/dl/a". The
// character after dir must be a separator, or "/dlx/b.txt" would pass as lying under "/dl".
std::string FolderBelow(std::string dir, const std::string& path) {
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  if (dir.empty() || path.size() <= dir.size() + 1 || !downloader::StartsWithFolder(path, dir) ||
      (path[dir.size()] != '/' && path[dir.size()] != '\\')) {
    return {};
  }
  // No component may lead back up, whatever the separators.
  const std::string_view below = std::string_view(path).substr(dir.size() + 1);
  std::size_t from = 0;
  // The bound is <= on purpose: after a trailing separator, from equals the size, and one more
  // round finds the empty part and rejects the path. After a normal last part, from is the size
  // plus one and the loop ends.
  while (from <= below.size()) {
    const std::size_t end = std::min(below.find_first_of("/\\", from), below.size());
    const std::string_view part = below.substr(from, end - from);
    if (part.empty() || part == "." || part == "..") return {};
    from = end + 1;
  }
  // A separator is certain to be found, since the one right after dir was checked above.
  const std::size_t last = path.find_last_of("/\\");
  return path.substr(0, last);
}

std::string FolderToOpen(const downloader::HandedLinks& links, std::size_t i) {
  if (i >= links.rows().size()) return {};
  const downloader::HandedRow& row = links.rows()[i];
  const downloader::DownloadStatus& status = row.status;
  if (!row.queued || status.state != downloader::DownloadStatus::State::Complete) return {};
  // aria2 says where it saved; the folder it was sent to bounds it.
  const std::string& base = row.sentDir.empty() ? status.dir : row.sentDir;
  std::string folder = FolderBelow(base, status.path);
  // The text check comes first and the disk check second; both must pass, as a path that reads
  // well may still run through a link.
  if (folder.empty() || !downloader::IsPlainFolderBelow(base, folder)) return {};
  return folder;
}

RowAction ActionOn(const downloader::HandedLinks& links, std::size_t i) {
  using State = downloader::DownloadStatus::State;
  if (i >= links.rows().size() || !links.rows()[i].queued) return RowAction::None;
  switch (links.rows()[i].status.state) {
    case State::Waiting:
    case State::Active: return RowAction::Pause;
    case State::Paused: return RowAction::Resume;
    default: return RowAction::None;
  }
}

std::vector<std::string> GidsFor(const downloader::HandedLinks& links, RowAction action) {
  std::vector<std::string> gids;
  for (std::size_t i = 0; i < links.rows().size(); ++i) {
    // The test for None is needed: ActionOn gives None for rows that can be neither paused nor
    // resumed, and asking for None would otherwise collect their GIDs.
    if (action != RowAction::None && ActionOn(links, i) == action) gids.push_back(links.rows()[i].gid);
  }
  return gids;
}

std::string Ed2kToHand(const downloader::HandedLinks& links, std::size_t i) {
  // Not yet knowing whether there is a program counts as having none.
  if (i >= links.rows().size() || !links.ed2kProgram().value_or(false)) return {};
  const HandedRow& row = links.rows()[i];
  if (!row.hasAddress() || !downloader::IsEd2k(row.address)) return {};
  // ed2k programs read the '|' between fields as it stands: only blanks,
  // control bytes and bytes that are not UTF-8 are percent-encoded.
  const bool utf8 = charset::IsUtf8(row.address);
  // UTF-8 is judged for the address as a whole: one malformed sequence has all bytes from 0x80 up
  // encoded, while in a valid address they pass unchanged. A '%' is passed on as it is, so escapes
  // already there are not encoded twice.
  std::string handed;
  for (const char c : row.address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8)) {
      handed += links::PercentEncoded(std::string_view(&c, 1));
    } else {
      handed += c;
    }
  }
  return handed;
}

std::string HandRowToEd2k(downloader::HandedLinks& links, std::size_t i) {
  const std::string address = Ed2kToHand(links, i);
  if (address.empty()) return {};
  const downloader::HandedToProgram handed = downloader::HandToEd2kProgram(address);
  if (!handed.started) return Text::Format(Ed2kNotHanded, {Text::Verbatim(handed.why)}).localized;
  links.rows()[i].handedTo = handed.program.empty() ? "ed2k" : handed.program;
  return Text::Format(Ed2kHanded, {Text::Verbatim(links.rows()[i].handedTo)}).localized;
}

std::vector<std::size_t> RetryRows(const downloader::HandedLinks& links, std::size_t i) {
  std::vector<std::size_t> rows;
  if (i >= links.rows().size()) return rows;
  // Only what was sent and did not get there: a row not sent yet goes with
  // 发送到 aria2, not as a retry.
  const auto failed = [&](std::size_t r) {
    const HandedRow& row = links.rows()[r];
    return row.sendable() && row.answered;
  };
  if (links.rows()[i].kind == HandedRow::Kind::List) {
    // A list's tasks stand right after its heading, so the walk ends at the first row that is not
    // of a list: a heading at 2 with tasks at 3 to 5 stops at 6.
    for (std::size_t r = i + 1; r < links.rows().size() && links.rows()[r].ofList; ++r) {
      if (failed(r)) rows.push_back(r);
    }
  } else if (failed(i)) {
    rows.push_back(i);
  }
  return rows;
}

const char* MethodOf(RowAction action) {
  // None gives a null pointer, so callers must check the result before making a string of it.
  return action == RowAction::Pause ? "aria2.pause" : action == RowAction::Resume ? "aria2.unpause" : nullptr;
}

}  // namespace quenlow::handover
