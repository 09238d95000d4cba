// What aria2 is handed for one address, for every front end: the lines of
// its input file (quenlow-cli --aria2, the page's save, the hand-over
// window's save) and the options of its RPC call (--send, the hand-over
// window, the extension's rows), each from the core's safe names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "links/reports.h"

namespace quenlow::downloader {

// The lines of aria2's input file (aria2c -i) for one address: the address's
// bytes percent-encoded, then, indented, out= with the folder and the name
// where known (or the address's own name in UTF-8 when it is not UTF-8) and
// referer= for an http or https page. `name` and `folder` are safe already.
struct Aria2Input {
  std::string lines;               // empty when aria2 cannot fetch the address
  // What the lines say, as aria2's options take them (an RPC call): the
  // address percent-encoded, out= and referer= (each empty where not written).
  std::string uri, out, referer;
  const char* why = nullptr;       // why not (English, marked for translation)
  // What was not written, and why: the folder (the address names no file to
  // save in it), the referer (no web address); each said, none in place of another.
  std::vector<const char*> warnings;
  // The referer `referer` was made from, kept for the next address, which
  // mostly has the same.
  std::string refererGiven;
};
Aria2Input Aria2Lines(std::string_view address, std::string_view name, std::string_view folder,
                      std::string_view referer);
// The same, into `input`, whose strings keep their room from one address to the next.
void Aria2Lines(Aria2Input& input, std::string_view address, std::string_view name, std::string_view folder,
                std::string_view referer);
// A link's address (no task), or a task's with its name, folder and referer.
inline void Aria2Lines(Aria2Input& input, std::string_view address, const links::TaskReport* task) {
  if (task != nullptr) return Aria2Lines(input, address, task->name, task->folder, task->referer);
  Aria2Lines(input, address, {}, {}, {});
}
inline Aria2Input Aria2Lines(std::string_view address, const links::TaskReport* task) {
  Aria2Input input;
  Aria2Lines(input, address, task);
  return input;
}

// What aria2's `out` option is given for an address: the folder and the name
// where known, or the address's own name in UTF-8 where it is not UTF-8 (or
// the address's own name where a folder is given without one); empty where
// aria2 is best left to choose. `warning`, when given, says why a folder is
// not used.
std::string Aria2Out(std::string_view address, std::string_view name, std::string_view folder,
                     const char** warning = nullptr);
inline std::string Aria2Out(std::string_view address, const links::TaskReport* task) {
  return task != nullptr ? Aria2Out(address, task->name, task->folder) : Aria2Out(address, {}, {});
}

}  // namespace quenlow::downloader
