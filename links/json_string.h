// Strings written into JSON by hand, where a document model would cost more
// than the little JSON written (aria2's requests, the settings, the page's rows).
#pragma once

#include <string>
#include <string_view>

namespace quenlow::links {

// `text` as a JSON string, appended to `out`; bytes that are no UTF-8 become
// U+FFFD, as JSON holds only Unicode text.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace quenlow::links
