#pragma once

// What a row shows of another event: the event it replies to, or a thread's
// latest reply.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "matrix/base/room.hpp"
#include "matrix/timeline/timeline_item.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

struct EmbeddedPreview {
  std::string sender_name;
  // Plain text or a coded text.
  std::string snippet;
  // Sanitised HTML of a text message; else empty.
  std::string formatted_body;
  std::uint64_t timestamp_ms = 0;

  friend bool operator==(const EmbeddedPreview&, const EmbeddedPreview&) = default;
};

// Sender name (display name without bidirectional controls, with the user
// id added when ambiguous; the user id when the profile is not ready or has
// no name), snippet, HTML snippet and time of `event`. Previews of
// forwarded messages are not looked up yet: a forward shows its own text.
asio::awaitable<EmbeddedPreview> embedded_event_preview(std::shared_ptr<matrix::Room> room,
                                                        const matrix::EmbeddedEvent& event);

struct ReplyFields {
  std::string event_id;
  std::string sender_name;
  std::string body;
  std::string formatted_body;
  std::string thumbnail_url;
  std::string thumbnail_encryption;

  friend bool operator==(const ReplyFields&, const ReplyFields&) = default;
};

// The reply quote of `item`: all empty when it is no reply. For now only the
// replied-to event id; the quoted sender, text and thumbnail come with the
// reply rows.
asio::awaitable<ReplyFields> extract_in_reply_to(std::shared_ptr<matrix::Room> room, const matrix::EventItem& item);

// The replied-to event is loaded and has been deleted.
bool reply_target_redacted(const matrix::EventItem& item);

}  // namespace morvane_sdk_ffi::client::timeline_convert
