// The C++ library reports a misused string or container (a size past
// max_size, a position past the end) by throwing std::length_error and kin.
// Those carry their message in a copy-on-write string that brings a second
// string library, a random-number source and more into a static program:
// a third of the 32-bit window. The window only ever catches std::exception,
// so here these are thrown as a plain std::exception with the library's text.
// Running out of memory still throws std::bad_alloc, as before.
#include <exception>
#include <new>

namespace {

class LibraryError final : public std::exception {
 public:
  explicit LibraryError(const char* what) : what_(what) {}  // the library's literals
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;
};

}  // namespace

namespace std {

void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_bad_function_call() { throw LibraryError("bad function call"); }
void __throw_length_error(const char* what) { throw LibraryError(what); }
void __throw_logic_error(const char* what) { throw LibraryError(what); }
// The format's arguments (positions, sizes) are left out of the message.
void __throw_out_of_range_fmt(const char* format, ...) { throw LibraryError(format); }

}  // namespace std
