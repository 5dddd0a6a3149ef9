#pragma once

// Parsing of a received fragment and its reduction to the allow-list: the
// elements and attributes Matrix permits in formatted bodies, the deprecated
// ones still accepted from older clients, "data-mx-emoticon" on images and
// "style" on table cells.

#include <string_view>

#include "client/html_sanitize/html_tree.hpp"

namespace morvane_sdk_ffi::html_sanitize {

// Elements outside the allow-list are unwrapped (their content stays), except
// those whose content is code, markup or form state, which go whole. With
// `remove_reply_fallback`, "mx-reply" elements go whole too.
HtmlFragment parse_clean_fragment(std::string_view html, bool remove_reply_fallback);

}  // namespace morvane_sdk_ffi::html_sanitize
