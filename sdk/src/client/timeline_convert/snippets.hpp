#pragma once

// One-line substitutes for messages (reply quotes, forwarded previews, thread
// lists) and the formatted body the conversion stores for an item.

#include <string>
#include <string_view>

#include "matrix/timeline/timeline_item.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

// The body of a text message (without coded-text markers), else the coded
// word of the message's kind ("image", "voice", ... "message").
std::string message_snippet(const matrix::MessageType& type);

// message_snippet of a message; the coded "sticker", "poll" or "deleted" for
// those; empty for undecryptable, other message-like and state content.
std::string msglike_snippet(const matrix::ItemContent& content);

// The sanitised HTML (reply fallback removed) of a text message with an HTML
// formatted body; empty for anything else.
std::string message_snippet_html(const matrix::MessageType& type);
std::string msglike_snippet_html(const matrix::ItemContent& content);

// The formatted body to store for `item`, given what the content converter
// would store (`library_html`): re-read from the item's newest raw JSON and
// sanitised by our own rules; see resanitize_formatted_body.
std::string resanitized_formatted_body(const matrix::EventItem& item, std::string_view library_html,
                                       bool strip_profile_fallback);

}  // namespace morvane_sdk_ffi::client::timeline_convert
