#pragma once

// How a message's formatted body is re-derived from the event as it came over
// the wire, so that what the application renders is always the output of our
// own sanitiser, never the library's reading of foreign HTML.

#include <string>
#include <string_view>

namespace morvane_sdk_ffi::client::timeline_convert {

// The formatted body to show for an event whose newest raw JSON (of its latest
// edit when edited) is `latest_raw_json` (empty when there is none, as for a
// local echo) and whose library-held formatted body is `library_html`.
//
// An empty `library_html` means the message has no formatted body to show
// (plain text, or a media body that is no caption) and stays empty. Otherwise
// the HTML is read from the raw JSON (from "m.new_content" of an edit) when it
// is there in the HTML format, stripped of the per-message-profile fallback
// when `strip_profile_fallback` is set, and sanitised with the rich reply
// fallback removed when the event is a reply. Without usable raw JSON the
// library's HTML is sanitised instead (with the reply fallback removed when
// `library_says_reply`), so nothing reaches the application unsanitised.
std::string resanitize_formatted_body(std::string_view latest_raw_json, std::string_view library_html,
                                      bool strip_profile_fallback, bool library_says_reply);

}  // namespace morvane_sdk_ffi::client::timeline_convert
