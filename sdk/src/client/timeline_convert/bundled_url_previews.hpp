#pragma once

// Link previews that a sender attaches to a text message (MSC4095): each one
// names the link of the body it belongs to, and is shown only when that link
// really is in the body as a link worth previewing.

#include <optional>
#include <vector>

#include "matrix/timeline/message_content.hpp"
#include "morvane_ffi/timeline_event.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

// The record of one preview, or nullopt when its matched URL is missing, is
// not byte for byte the URL of one of `body_spans`, or is not an absolute
// http(s) URL.
std::optional<morvane_ffi::UrlPreviewFfi> map_bundled_url_previews(const std::vector<morvane_ffi::UrlSpan>& body_spans,
                                                                   const matrix::LinkPreview& preview);

}  // namespace morvane_sdk_ffi::client::timeline_convert
