#pragma once

// Reduction of a message body to the one short plain-text line a preview
// shows. Pure functions: no state, no locks, callable from any thread.

#include <string>
#include <string_view>

namespace morvane_sdk_ffi::client {

// The first non-blank line of `text` (lines end at "\n", a "\r" before it
// included), trimmed of Unicode white space; every U+0001 is removed first,
// so the result never holds one. Empty when there is no such line.
std::string first_line(std::string_view text);

// The first non-blank line of the visible text of an HTML formatted body:
// tags dropped, "style", "script", "mx-reply" and spoiler spans skipped with
// their content, block tags breaking lines, six entities decoded (&lt; &gt;
// &quot; &#39; &nbsp; &amp;), then first_line.
std::string html_first_line(std::string_view html);

// `body` without its leading plain-text reply fallback ("> <@..." quoted
// lines up to the first blank line); `body` itself when it does not start
// with a well-formed one. Returns a view into `body`, allocates nothing.
std::string_view strip_plain_reply_fallback(std::string_view body);

// Whether the opening tag `tag` (the text between its angle brackets, element
// name first) carries an attribute called `name`, compared ignoring ASCII case.
bool has_attribute(std::string_view tag, std::string_view name);

}  // namespace morvane_sdk_ffi::client
