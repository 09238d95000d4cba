// quenlow-handover.exe /register and /unregister: the per-user handler of
// thunder:, qqdl: and thunderx: links (HKEY_CURRENT_USER, no administrator).
#pragma once

namespace quenlow::handover {

// Each says in a message box what it did, and returns the exit status.
int RegisterHandover();
int UnregisterHandover();

}  // namespace quenlow::handover
