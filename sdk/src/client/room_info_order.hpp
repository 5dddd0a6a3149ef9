#pragma once

// The orders in which room records reach the application.

#include <vector>

#include "morvane_ffi/room_records.hpp"

namespace morvane_sdk_ffi::client::room_list {

// Whether `a` comes before `b` in the room list: rooms with unread
// notifications or mentions first, then the most recently active, then by
// room id bytewise (a prefix before its extensions).
bool room_info_before(const morvane_ffi::RoomInfo& a, const morvane_ffi::RoomInfo& b);

// Stable: rooms equal on all three keys keep the order they came in.
void sort_room_infos(std::vector<morvane_ffi::RoomInfo>& rooms);

// Newest first; pins with equal times keep the order they came in.
void sort_pinned_events(std::vector<morvane_ffi::PinnedEvent>& pinned);

}  // namespace morvane_sdk_ffi::client::room_list
