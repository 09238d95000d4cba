/*
 * Shares text between a link reader and a task-list reader and hands what they find to the
 * caller's items. Bytes go to the link reader until it meets a list, then to the list reader until
 * that list ends. Scanning reports each end and goes on; for a single record the caller must call
 * End itself, and Reset before the next one.
 */
#include "links/scan.h"

namespace quenlow::links {

ScanItems::~ScanItems() = default;
void ScanItems::Started(const TextPosition&) {}
void ScanItems::Link(const LinkReport&) {}
void ScanItems::Unusable(const LinkReport&) {}
void ScanItems::Task(const TaskReport&, std::string_view) {}
void ScanItems::List(const ListReport&) {}
void ScanItems::NoLink() {}

Scan::Scan(bool scanning, SearchKernel kernel)
    : scanning_(scanning), reader_(scanning, kernel), lists_(scanning, kernel) {
  lists_.SetTaskSink(this);
}

void Scan::Reset() {
  reader_.Reset();
  inList_ = started_ = false;
}

void Scan::Feed(std::string_view bytes, AddressSink& addresses, ScanItems& items) {
  items_ = &items;
  while (!bytes.empty()) {
    if (inList_) {
      if (lists_.ended()) return;  // a record's list: the rest is no part of it
      // The list needs the offset before these bytes, so Passed, which tells the reader of them,
      // comes after.
      const std::size_t read = lists_.Feed(bytes, reader_.offset());
      reader_.Passed(bytes.substr(0, read));
      bytes.remove_prefix(read);
      if (scanning_ && lists_.ended()) End(addresses, items);
      continue;
    }
    bytes.remove_prefix(reader_.Feed(bytes, addresses));
    if (reader_.isList()) {
      // Reset leaves listNumber_ alone, so numbers go on from record to record.
      lists_.Start(++listNumber_, reader_.start(), reader_.report().mended);
      inList_ = true;
    }
    if (!scanning_) continue;  // a record's bytes are all read at once
    if (!started_ && reader_.found()) {
      started_ = true;
      items.Started(reader_.start());
    }
    if (reader_.ended()) End(addresses, items);
  }
}

void Scan::End(AddressSink& addresses, ScanItems& items) {
  items_ = &items;
  if (inList_) {
    lists_.Finish(reader_.offset());
    items.List(lists_.report());
  } else if (!reader_.Finish(addresses)) {
    // When scanning, text without a link is ordinary and goes unreported.
    if (!scanning_) items.NoLink();
  } else if (const LinkReport& link = reader_.report(); link.error.empty() && link.cutShort.empty()) {
    items.Link(link);
  } else {
    items.Unusable(link);
  }
  if (!scanning_) return;
  reader_.NextLink();  // scanning goes on after it
  inList_ = started_ = false;
}

}  // namespace quenlow::links
