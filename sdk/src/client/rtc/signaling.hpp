#pragma once

// Room facts the call code reads from the local state.

#include <optional>

#include "client/rtc/model.hpp"
#include "matrix/base/room.hpp"

namespace morvane_sdk_ffi::client::rtc::signaling {

// The room was created as a call room ("type" "org.matrix.msc3417.call" in
// its joined create event). False on any doubt.
bool is_call_room(const matrix::Room& room);

// The room's call slot under "m.call#room" (or "m.call#ROOM"), when its
// content reads; none otherwise.
std::optional<SlotContent> read_slot(const matrix::Room& room);

// Whether `user_id` may trigger room-wide notifications in the room's power
// levels; false when they cannot be read.
bool may_notify_room(const matrix::Room& room, const std::string& user_id);

}  // namespace morvane_sdk_ffi::client::rtc::signaling
