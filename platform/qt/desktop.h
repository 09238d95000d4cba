// Pieces of the Qt backend that live in files of their own.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QLocale;

namespace quenlow::platform::qt {

// Qt's own texts (the OK of a message box…) in `locale`'s language; false when
// Qt has no translation for it.
bool LoadTranslations(const QLocale& locale);

// How long a start may take to hand its links to the running window: a
// window that is stopped or hung, or a socket that never answers, costs a
// later start no more.
inline constexpr std::chrono::milliseconds HandOverTime{5000};

// What a start of a one-window program is to do.
enum class Start {
  Handed,      // its links went to the window that runs: it ends
  Window,      // it opens the window (listening for later starts where it can)
  Unanswered,  // a window runs but took nothing within a few seconds: it ends
};

// One program named `program` for each user and display: hands `links` to
// the one that runs; or, when none runs, listens for later starts' links,
// which go to `receive`. Starts that come at the same moment agree on one
// that listens. Returns within a few seconds whatever the running one does.
Start HandOrListen(const char* program, const std::vector<std::string>& links,
                   std::function<void(std::string)> receive);

// Closes the socket that later starts hand links to.
void StopReceivingLinks();

}  // namespace quenlow::platform::qt
