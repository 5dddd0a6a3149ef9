#pragma once

// The single conversion of a library timeline item into the record the
// application receives: it sorts the item into its family, lets the family's
// converter fill the content fields, then writes the fields every row
// carries (identity, sender profile, send state of a local echo, reactions,
// receipts, reply, thread).

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

#include "matrix/base/room.hpp"
#include "matrix/timeline/timeline_item.hpp"
#include "morvane_ffi/timeline_event.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

// Every text and list empty, every number 0, every flag false.
morvane_ffi::TimelineEvent ffi_event_defaults();

// The record of `item`, or nullopt when the item gives no row (a membership
// change without a change, a hidden or unhandled state event, an item of an
// unhandled kind with `show_unhandled` off, a message whose content cannot be
// shown). Never fails and never asks the server; suspends only for local
// look-ups. `room` may be null (look-ups then find nothing).
asio::awaitable<std::optional<morvane_ffi::TimelineEvent>> timeline_item_to_ffi_opts(
    std::shared_ptr<const matrix::TimelineItem> item, std::string room_id, std::optional<std::string> own_user_id,
    std::shared_ptr<matrix::Room> room, bool show_unhandled);

// timeline_item_to_ffi_opts with unhandled kinds dropped.
asio::awaitable<std::optional<morvane_ffi::TimelineEvent>> timeline_item_to_ffi(
    std::shared_ptr<const matrix::TimelineItem> item, std::string room_id, std::optional<std::string> own_user_id,
    std::shared_ptr<matrix::Room> room);

}  // namespace morvane_sdk_ffi::client::timeline_convert
