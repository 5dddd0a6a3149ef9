#pragma once

// Forwarded messages (MSC4553): a message may carry a marker naming the event
// it forwards. The claimed origin is shown only once it has been checked
// against the original event; until then the row says "forwarded" with the
// claimed room and event and nothing about the original sender.

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/room_list/forward_envelope.hpp"
#include "matrix/base/room.hpp"
#include "matrix/timeline/timeline_item.hpp"
#include "morvane_ffi/timeline_event.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

using ForwardView = msc4553::Envelope;

// The forward marker of the item's newest raw JSON for `event_type`
// ("m.room.message" or "m.sticker"); nullopt without one (and for a local
// echo, which has no raw JSON).
std::optional<ForwardView> original_forward(const matrix::EventItem& item, std::string_view event_type);

// The record built from the forwarded content itself. Not built yet: the
// message's own content stands for it (nullopt).
std::optional<morvane_ffi::TimelineEvent> forwarded_message_fields(const ForwardView& view);
std::optional<morvane_ffi::TimelineEvent> forwarded_sticker_fields(const ForwardView& view);

// Whether the claimed origin matches the original event. No check is made
// yet, so no origin counts as verified (false) and no original sender is
// shown.
asio::awaitable<bool> forwarded_origin_verified(std::shared_ptr<matrix::Room> room, const ForwardView& view);

// The original sender's name for a verified origin; empty for now.
asio::awaitable<std::string> forwarded_sender_name(std::shared_ptr<matrix::Room> room, const ForwardView& view);

// Marks the record as forwarded; the original sender and its name only when
// `verified`; the origin time only when positive.
void apply_forward(morvane_ffi::TimelineEvent& event, const ForwardView& view, std::string sender_name,
                   bool verified);

}  // namespace morvane_sdk_ffi::client::timeline_convert
