// Desktops that learn of the handler from the installed desktop file.
#include "app/link_handler.h"

namespace quenlow {

bool HasRegistrationOptions() { return false; }
int RegisterLinkHandler() { return 2; }
int UnregisterLinkHandler() { return 2; }

}  // namespace quenlow
