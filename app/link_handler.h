// Making Quenlow the handler of flashget: links where the program itself tells
// the desktop (Windows); on Linux its desktop file does.
#pragma once

namespace quenlow {

// Whether this build understands /register and /unregister.
bool HasRegistrationOptions();

// Each says in a message box what it did and returns the exit status.
int RegisterLinkHandler();
int UnregisterLinkHandler();

}  // namespace quenlow
