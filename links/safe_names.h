// The names a downloader is handed besides an address: the name and folder
// to save it under, and whether a page may be named as its referer.
//
// A name or a folder comes from whoever wrote the page, so before it leaves
// Quenlow it is made plain relative path components that keep every file
// inside the download folder on Linux and on Windows alike.
#pragma once

#include <string>
#include <string_view>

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
// The same into `into`, which keeps its room from name to name (`name` does
// not lie in it); returns the warning.
const char* SafeFileName(std::string_view name, std::string& into);

// A folder of any depth: '/' and '\' separate its components, each made as a
// file name is; empty components, ".", "..", drives ("C:") and the root of an
// absolute path or a share are dropped, with a warning for those that lead
// elsewhere. The components are joined with '/'.
SafePath SafeFolder(std::string_view folder);

// Whether `address` is an http or https address: what a referer may be.
bool IsWebAddress(std::string_view address);
// What is said of a referer that is no such address, in every front end.
const char* NotSentReferer();

// `folder` and `name`, both already safe, as one relative path ('/' between
// them where both are given), into `into`: where a list's hundred thousand
// tasks are joined, in the buffers that hold them.
inline void JoinPath(std::string& into, std::string_view folder, std::string_view name) {
  into.assign(folder);
  if (!folder.empty() && !name.empty()) into += '/';
  into.append(name);
}
inline std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path;
  JoinPath(path, folder, name);
  return path;
}

// The file name a URL's path ends with, percent-escapes read, as UTF-8 text;
// `notUtf8` tells whether its bytes were read as GB18030 because they are not
// UTF-8 (a GBK name). Empty when the address names no file (no path, or one
// ending in '/').
std::string AddressFileName(std::string_view address, bool* notUtf8 = nullptr);

}  // namespace quenlow::links
