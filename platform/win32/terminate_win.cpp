// The C++ library's default answer to an exception nobody catches prints the
// exception type's name, and the demangler behind that is a sixth of a small
// program. Quenlow catches what its own code throws; anything else ends the
// program at once, as it would after that message.
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
