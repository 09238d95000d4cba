// What reading found: a link, a task list, or one task of a list, each a
// type of its own, so that no field changes its meaning with what was read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "links/forms.h"

namespace quenlow::links {

// The three link schemes, and a task list ("thunderx://" and JSON naming
// many files), which is read, never written.
enum class Scheme : std::uint8_t { Flashget, Thunder, Qqdl, List };
inline constexpr std::array<Scheme, 3> Schemes{Scheme::Flashget, Scheme::Thunder, Scheme::Qqdl};
// "flashget", "thunder", "qqdl", "thunderx".
std::string_view SchemeName(Scheme scheme);
// The prefix links of the scheme are written with: "Flashget://", "thunder://", "qqdl://", "thunderx://".
std::string_view SchemePrefix(Scheme scheme);

struct TextPosition {
  std::uint64_t line = 1, column = 1;  // 1-based; columns count bytes
  std::uint64_t offset = 0;            // the bytes of the text before it
};

// A link, besides its address (which goes to the reader's sink).
struct LinkReport {
  std::vector<Scheme> chain;          // outermost first; empty when no link was found
  std::vector<std::string> warnings;  // each one line of text
  std::string error;                  // not empty: the link is rejected
  // Scanning: not empty when the link is cut short, and why, as when a page
  // shows a long link cut to its first characters. Its frame is not whole
  // (Flashget opened and not closed, Thunder without "AA" or "ZZ") or, where
  // no frame tells, what it holds is not shaped like an address. A whole
  // frame holding no such shape is whole, with a warning.
  std::string cutShort;
  unsigned mended = MendedNothing;    // Mended flags
  TextPosition start;                 // scanning: where the outermost prefix starts
  // Scanning: the offset where the link's text ends, at the byte that ended
  // its payload (a blank, a line break, the end of the text) or after the
  // padding ("=" or "==") that did, so that a front end can mark the text
  // that was read.
  std::uint64_t end = 0;

  // Empty again, keeping what was allocated: a scan reports link after link.
  void Clear() {
    chain.clear();
    warnings.clear();
    error.clear();
    cutShort.clear();
    mended = MendedNothing;
    start = {};
    end = 0;
  }
};

// A task list as a whole, once its text ended; its tasks were reported one
// by one before.
struct ListReport {
  std::uint64_t list = 0;             // its number among the lists the reader met, from 1
  std::uint64_t tasks = 0;            // the tasks read
  // What the list gives every task: its folder, made safe (a UTF-8 relative
  // path; empty where the list names none), and the page to send as the
  // Referer (an http or https address; empty where it gives none or another).
  std::string folder, referer;
  std::vector<std::string> warnings;  // the list's own: its form, its fields
  std::string error;                  // not empty: no list, or a broken one
  std::string cutShort;               // not empty: its object does not close, and why
  unsigned mended = MendedNothing;    // how its text was read (Mended flags)
  TextPosition start;                 // scanning: where its prefix starts
  std::uint64_t end = 0;              // the offset just past its text
};

// One task of a list, as soon as it is read. Its name, folder and path are
// made safe (UTF-8 relative paths, inside the download folder whatever the
// list says), empty where the list gives none.
struct TaskReport {
  std::vector<Scheme> chain;          // Scheme::List, then the schemes its url was read through
  std::uint64_t list = 0;             // its list's number
  std::uint64_t task = 0;             // its number in the list, from 1
  std::string name;                   // the file name
  std::string folder;                 // the list's folder and the task's own, joined
  std::string path;                   // folder/name, or the folder alone where no name is given
  std::string referer;                // the list's, where it is a web address
  std::vector<std::string> warnings;  // a name or folder changed, the url's own warnings
  std::string error;                  // not empty: the task gives no address
  unsigned mended = MendedNothing;    // what was mended in its url's link
  TextPosition start;                 // scanning: where its list starts
  std::uint64_t end = 0;              // the offset just past its text

  void Clear() {
    chain.clear();
    list = task = 0;
    name.clear();
    folder.clear();
    path.clear();
    referer.clear();
    warnings.clear();
    error.clear();
    mended = MendedNothing;
    start = {};
    end = 0;
  }
};

// Where the tasks of a list go, each as soon as it is read, with its address
// (empty when the task has an error).
class TaskSink {
 public:
  virtual ~TaskSink() = default;
  virtual void Task(const TaskReport& report, std::string_view address) = 0;
};

}  // namespace quenlow::links
