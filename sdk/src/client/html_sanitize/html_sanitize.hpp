#pragma once

// Received formatted bodies are arbitrary HTML from other clients; before the
// application renders one or the history export writes one, it is reduced to
// the HTML subset Matrix permits (plus the few attributes our renderer reads).

#include <string>
#include <string_view>

namespace morvane_sdk_ffi::html_sanitize {

// Parses `html` as an HTML5 fragment, keeps only allowed elements and
// attributes (links with safe schemes only, images with mxc sources only,
// "data-mx-emoticon" on images, table cells with at most one canonical
// "text-align" style), and serialises the result with proper escaping. With
// `remove_reply_fallback` set, every "mx-reply" element goes with its content.
// Never fails: broken HTML is repaired by the parser, empty input gives "".
std::string sanitize_formatted_body(std::string_view html, bool remove_reply_fallback);

}  // namespace morvane_sdk_ffi::html_sanitize
