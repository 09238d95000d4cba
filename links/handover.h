// What a downloader is handed besides an address: the name and folder to
// save it under and the page it came from, in aria2's input-file form.
//
// A name or a folder comes from whoever wrote the page, so before it leaves
// Quenlow it is made plain relative path components that keep every file
// inside the download folder on Linux and on Windows alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenlow::links {

// The longest path component, in bytes, that file systems take.
inline constexpr std::size_t LongestComponent = 255;

struct SafePath {
  std::string path;               // UTF-8; empty when nothing usable was left
  const char* warning = nullptr;  // what was changed or dropped (English, marked for translation)
};

// One file name from `name`: characters no file system takes (control and
// bidirectional-override characters, <>:"|?* and the separators / and \)
// become '_'; blanks and dots at either end go; a Windows device name (CON,
// NUL, COM1…) gets a leading '_'; a name over 255 bytes is cut at a
// character, keeping its extension. Empty, with a warning, when nothing of
// it is left (".", "..", blanks).
SafePath SafeFileName(std::string_view name);

// A folder of any depth: '/' and '\' separate its components, each made as a
// file name is; empty components, ".", "..", drives ("C:") and the root of an
// absolute path or a share are dropped, with a warning for those that lead
// elsewhere. The components are joined with '/'.
SafePath SafeFolder(std::string_view folder);

// Whether `address` is an http or https address: what a referer may be.
bool IsWebAddress(std::string_view address);
// What is said of a referer that is no such address, in every front end.
const char* NotSentReferer();

// `folder` and `name`, both already safe, as one relative path.
std::string JoinPath(std::string_view folder, std::string_view name);

// The file name a URL's path ends with, percent-escapes read, as UTF-8 text;
// `notUtf8` tells whether its bytes were read as GB18030 because they are not
// UTF-8 (a GBK name). Empty when the address names no file (no path, or one
// ending in '/').
std::string AddressFileName(std::string_view address, bool* notUtf8 = nullptr);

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
};
Aria2Input Aria2Lines(std::string_view address, std::string_view name, std::string_view folder,
                      std::string_view referer);

// What aria2's `out` option is given for an address: the folder and the name
// where known, or the address's own name in UTF-8 where it is not UTF-8 (or
// the address's own name where a folder is given without one); empty where
// aria2 is best left to choose. `warning`, when given, says why a folder is
// not used.
std::string Aria2Out(std::string_view address, std::string_view name, std::string_view folder,
                     const char** warning = nullptr);

}  // namespace quenlow::links
