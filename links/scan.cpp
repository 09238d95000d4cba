#include "links/scan.h"

namespace quenlow::links {

ScanItems::~ScanItems() = default;
void ScanItems::Started(const TextPosition&) {}
void ScanItems::Link(const LinkReport&) {}
void ScanItems::Unusable(const LinkReport&) {}
void ScanItems::Task(const TaskReport&, std::string_view) {}
void ScanItems::List(const ListReport&) {}
void ScanItems::NoLink() {}

Scan::Scan(bool scanning, SearchKernel kernel) : scanning_(scanning), reader_(scanning, kernel) {
  reader_.SetTaskSink(this);
}

void Scan::Reset() {
  reader_.Reset();
  started_ = false;
}

void Scan::Feed(std::string_view bytes, AddressSink& addresses, ScanItems& items) {
  items_ = &items;
  while (!bytes.empty()) {
    bytes.remove_prefix(reader_.Feed(bytes, addresses));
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
  if (!reader_.Finish(addresses)) {
    if (!scanning_) items.NoLink();
  } else if (reader_.isList()) {
    items.List(reader_.list());
  } else if (const LinkReport& link = reader_.report(); link.error.empty() && link.cutShort.empty()) {
    items.Link(link);
  } else {
    items.Unusable(link);
  }
  if (!scanning_) return;
  reader_.NextLink();  // scanning goes on after it
  started_ = false;
}

}  // namespace quenlow::links
