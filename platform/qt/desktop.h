// Pieces of the Qt backend that live in files of their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QLocale;

namespace quenlow::platform::qt {

// Qt's own texts (the OK of a message box…) in `locale`'s language; false when
// Qt has no translation for it.
bool LoadTranslations(const QLocale& locale);

// One program named `program` for each user and display: hands `links` to
// the one that runs and returns true; or, when none runs, listens for later
// starts' links, which go to `receive`, and returns false. Starts that come
// at the same moment agree on one that listens.
bool HandOrListen(const char* program, const std::vector<std::string>& links,
                  std::function<void(std::string)> receive);

// Closes the socket that later starts hand links to.
void StopReceivingLinks();

}  // namespace quenlow::platform::qt
