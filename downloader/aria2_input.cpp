#include "downloader/aria2_input.h"

#include "links/link_writer.h"
#include "links/safe_names.h"
#include "messages/mark.h"

namespace quenlow::downloader {

using links::AddressFileName;
using links::AppendPercentEncoded;
using links::IsWebAddress;
using links::JoinPath;
using links::NotForAria2;
using links::NotSentReferer;
using links::PercentEncoded;
using links::SafeFileName;
using links::SafePath;

namespace {

// Aria2Out's, into `out` (empty), which keeps its room from one address to the next.
void Aria2OutInto(std::string& out, std::string_view address, std::string_view name, std::string_view folder,
                  const char** warning) {
  if (!name.empty()) return JoinPath(out, folder, name);
  // aria2 takes a name from the address only when it is UTF-8: a GBK one
  // would be saved percent-encoded. In a folder, a name must be given.
  bool notUtf8 = false;
  const std::string own = AddressFileName(address, &notUtf8);
  if (!notUtf8 && folder.empty()) return;
  const SafePath safe = SafeFileName(own);
  if (!safe.path.empty()) return JoinPath(out, folder, safe.path);
  if (!folder.empty() && warning != nullptr) {
    *warning = N_("the address names no file to save in its folder; aria2 saves it in the download folder");
  }
}

}  // namespace

std::string Aria2Out(std::string_view address, std::string_view name, std::string_view folder,
                     const char** warning) {
  std::string out;
  Aria2OutInto(out, address, name, folder, warning);
  return out;
}

Aria2Input Aria2Lines(std::string_view address, std::string_view name, std::string_view folder,
                      std::string_view referer) {
  Aria2Input input;
  Aria2Lines(input, address, name, folder, referer);
  return input;
}

void Aria2Lines(Aria2Input& input, std::string_view address, std::string_view name, std::string_view folder,
                std::string_view referer) {
  input.lines.clear();
  input.uri.clear();
  input.out.clear();
  input.warnings.clear();
  if ((input.why = NotForAria2(address)) != nullptr) {
    input.referer.clear();
    input.refererGiven.clear();
    return;
  }
  AppendPercentEncoded(input.uri, address);
  input.lines.append(input.uri).push_back('\n');
  const char* folderWarning = nullptr;
  Aria2OutInto(input.out, address, name, folder, &folderWarning);
  if (!input.out.empty()) input.lines.append("  out=").append(input.out).push_back('\n');
  if (folderWarning != nullptr) input.warnings.push_back(folderWarning);
  // A list's tasks share its referer: encoded once for all of them.
  if (referer != input.refererGiven) {
    input.refererGiven.assign(referer);
    input.referer.clear();
    if (!referer.empty() && IsWebAddress(referer)) AppendPercentEncoded(input.referer, referer);
  }
  if (!input.referer.empty()) {
    input.lines.append("  referer=").append(input.referer).push_back('\n');
  } else if (!referer.empty()) {
    input.warnings.push_back(NotSentReferer());
  }
}

}  // namespace quenlow::downloader
