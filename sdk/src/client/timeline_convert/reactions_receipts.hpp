#pragma once

// The reactions on an item and the read receipts that point at it.

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "matrix/base/room.hpp"
#include "matrix/timeline/timeline_item.hpp"
#include "morvane_ffi/timeline_event.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

// One group per key, in the library's order: its sender count, whether the
// signed-in user is among them, the key as image URL when it is an mxc URI,
// and the senders' user ids in the library's order.
asio::awaitable<std::vector<morvane_ffi::ReactionGroup>> collect_reactions(
    std::optional<std::string> own_user_id, const std::vector<matrix::ReactionGroup>& reactions,
    std::shared_ptr<matrix::Room> room);

// The receipts on `item` except the signed-in user's, newest first. Readers
// are named by user id for now; member names and avatars come with the
// receipt rows.
asio::awaitable<std::vector<morvane_ffi::ReadReceipt>> collect_read_receipts(const matrix::EventItem& item,
                                                                            std::shared_ptr<matrix::Room> room,
                                                                            std::optional<std::string> own_user_id);

}  // namespace morvane_sdk_ffi::client::timeline_convert
