#pragma once

// Text helpers of the interface layer.

#include <string>
#include <string_view>

namespace morvane {

// A copy of `bytes` that is valid UTF-8: each byte that does not start a
// well-formed sequence (stray, overlong, surrogate, above U+10FFFF, cut short)
// becomes U+FFFD, and the walk resumes at the very next byte.
std::string utf8_lossy(std::string_view bytes);

// Appends `text` to `out` with ", &, < and > escaped for HTML. The apostrophe
// passes unchanged.
void html_escape_to(std::string_view text, std::string& out);

}  // namespace morvane
