// Pieces of the Qt backend that live in files of their own.
#pragma once

class QLocale;

namespace quenlow::platform::qt {

// Qt's own texts (the OK of a message box…) in `locale`'s language; false when
// Qt has no translation for it.
bool LoadTranslations(const QLocale& locale);

// Closes the socket that later starts hand links to.
void StopReceivingLinks();

}  // namespace quenlow::platform::qt
