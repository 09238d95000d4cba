#include "handover/row_texts.h"

#include "conversion/open_policy.h"
#include "downloader/settings.h"
#include "handover/captions.h"
#include "links/forms.h"
#include "links/link_writer.h"
#include "messages/messages.h"

namespace quenlow::handover {

using downloader::HandedRow;
using messages::Text;

RowTexts TextsOf(const HandedRow& row) {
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
  if (row.answered) {
    note(row.answer);
    texts.tone = row.queued ? RowTexts::Tone::Good : RowTexts::Tone::Bad;
  }
  if (row.hasAddress() && row.notSendable != nullptr) {
    note(Text::Format(NotSent, {Text::Fixed(row.notSendable)}).localized);
  }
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
  said = error.empty() ? std::string()
                       : Text::Format(CannotReadSettings, {Text::Verbatim(file), Text::Verbatim(error)}).localized;
  return kept;
}

bool HoldsEnter(const downloader::HandedLinks& links) {
  const auto arrived = links.arrived();
  return arrived && std::chrono::steady_clock::now() - *arrived < SettleTime && links.AnySendable();
}

downloader::Aria2Settings SettingsGiven(std::string_view rpc, std::string_view secret, std::string_view dir,
                                        const downloader::Aria2Settings& kept) {
  downloader::Aria2Settings given;
  given.rpc = links::TrimBlanks(rpc);
  given.secret = secret.empty() ? kept.secret : std::string(secret);
  given.dir = links::TrimBlanks(dir);
  return given;
}

std::string AddressToOpen(const downloader::HandedLinks& links) {
  const std::string* address = links.SingleWebAddress();
  if (address == nullptr || !IsOpenableAddress(*address)) return {};
  return links::PercentEncoded(*address);
}

std::string SendSummary(const downloader::SendAnswer& answer, const downloader::Aria2Settings& given) {
  if (answer.state == downloader::RpcState::Answered) {
    std::size_t queued = 0;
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

}  // namespace quenlow::handover
