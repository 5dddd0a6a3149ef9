#pragma once

// Link spans and small text utilities shared by the timeline, the room list,
// forwards and the history export. All are pure functions that never fail;
// positions are byte offsets into the UTF-8 text as passed, half-open.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morvane_ffi/timeline_event.hpp"

namespace morvane_sdk_ffi::text_utils {

using morvane_ffi::UrlSpan;

// A half-open byte range [first, second) of a text.
using ByteRange = std::pair<std::size_t, std::size_t>;

// The http(s) URLs (scheme required, any case) and the "matrix:" URIs of kind
// u, r, e or roomid in `text`, ordered by start, never overlapping.
std::vector<UrlSpan> find_url_spans(std::string_view text);

// The spans of find_url_spans that do not lie wholly inside code (fenced
// blocks or inline code spans), same order: the links worth a preview.
std::vector<UrlSpan> find_preview_url_spans(std::string_view text);

// The code regions of a Markdown-ish text (fenced blocks, then inline code
// spans), ordered by start.
std::vector<ByteRange> code_regions(std::string_view text);

// "&", "<", ">" and the double quote escaped as entities; everything else,
// the apostrophe included, copied unchanged.
std::string html_escape(std::string_view text);

// `text` without U+202A..U+202E (embeddings, pop, overrides) and
// U+2066..U+2069 (isolates); every other character stays, in order.
std::string strip_bidi_overrides(std::string_view text);

}  // namespace morvane_sdk_ffi::text_utils
