// The one way every front end reads text: bytes in pieces in, and out, each
// as soon as it ends, what the text holds as what it is: a link and its
// address, a task of a list with its path and referer, a list with its
// folder once its text ended, or a link that gives no address and why. The
// CLI, the page and the extension's binding, the hand-over window and the
// tests all read through it; none drives the link reader itself.
#pragma once

#include <cstddef>
#include <string_view>

#include "links/link_reader.h"
#include "links/record_stream.h"
#include "links/reports.h"
#include "links/task_list.h"
#include "links/text_search.h"

namespace quenlow::links {

// What a scan hands out, in the order the text holds it (a list's tasks
// before the list's own report, which is whole only when its text ended).
class ScanItems {
 public:
  virtual ~ScanItems();
  // Scanning: a link's or a list's prefix was read, at `start`, while the
  // bytes it lies in are still at hand; what it is comes later.
  virtual void Started(const TextPosition& start);
  // A link whose address went to the address sink, whole.
  virtual void Link(const LinkReport& link);
  // A link that gives no address: `link.error`, else `link.cutShort`, says why.
  virtual void Unusable(const LinkReport& link);
  // A task of a list as soon as it is read, with its address; or, where
  // `task.error` says why, none.
  virtual void Task(const TaskReport& task, std::string_view address);
  // A list whose text ended; its tasks came before.
  virtual void List(const ListReport& list);
  // A record that holds no link at all (records, not scanning).
  virtual void NoLink();
  // Each does nothing unless a receiver says otherwise: a second pass over
  // a record hears nothing.
};

class Scan final : public TaskSink {
 public:
  // `scanning`: free text holding any number of links and lists; otherwise
  // one record, whose first link counts. `kernel` as the link reader's.
  explicit Scan(bool scanning, SearchKernel kernel = BestSearchKernel());

  // A new text, or a new record.
  void Reset();
  // The text's next bytes: addresses go to `addresses` as they are known,
  // each finished item to `items`. Scanning, the sink is to be emptied by
  // the receiver after each Link or Unusable.
  void Feed(std::string_view bytes, AddressSink& addresses, ScanItems& items);
  // The record ended, or the link or list being scanned: what it was is
  // handed out. Scanning, called once more where the text ends.
  void End(AddressSink& addresses, ScanItems& items);

  // The list being read, as far as it was read (its folder is known before
  // its tasks where the list names it first).
  const ListReport& list() const { return lists_.report(); }

 private:
  void Task(const TaskReport& task, std::string_view address) override { items_->Task(task, address); }

  const bool scanning_;
  LinkReader reader_;
  // Task lists: the link reader finds their prefix, their reader reads what
  // follows until the list ends.
  TaskListReader lists_;
  std::uint64_t listNumber_ = 0;  // of the last list met, from 1
  bool inList_ = false;
  ScanItems* items_ = nullptr;
  bool started_ = false;  // Started was said for the link being read
};

}  // namespace quenlow::links
