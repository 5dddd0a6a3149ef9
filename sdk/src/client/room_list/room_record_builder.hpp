#pragma once

// The RoomInfo record of one room the library knows: what the room list, the
// room view and the tray badge show of it. Building never fails; every read
// that fails leaves its field at the default.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "client/app_cache_db.hpp"
#include "matrix/client/client.hpp"
#include "morvane_ffi/room_records.hpp"

namespace morvane_sdk_ffi::client::room_list {

// The MSC4334 room language state event and its content key.
inline constexpr const char* kRoomLanguageEvent = "m.room.language";

struct BuiltRoom {
  morvane_ffi::RoomInfo record;
  bool tombstoned = false;
};

// The record of `room` from the library's in-memory state. The parts other
// builders fill (pins, call summary, bridge, direct-chat counterpart, via
// servers) keep their defaults here.
BuiltRoom build_room_record(const matrix::Client& client, const matrix::Room& room);

// Whether the room list shows a built room: a tombstoned room is hidden once
// its successor is joined, or when it names none.
bool listed_in_room_list(const BuiltRoom& built);

// The record of any room, whatever its state.
asio::awaitable<morvane_ffi::RoomInfo> build_room_info_unfiltered(std::shared_ptr<matrix::Client> client,
                                                                  std::shared_ptr<matrix::Room> room,
                                                                  std::shared_ptr<backfill::AppCacheSlot> app_cache);
// The record, or none for a replaced room the list no longer shows.
asio::awaitable<std::optional<morvane_ffi::RoomInfo>> build_room_info(std::shared_ptr<matrix::Client> client,
                                                                     std::shared_ptr<matrix::Room> room,
                                                                     std::shared_ptr<backfill::AppCacheSlot> app_cache);
// Every joined room's listed record, in room-list order.
asio::awaitable<std::vector<morvane_ffi::RoomInfo>> build_room_infos(std::shared_ptr<matrix::Client> client,
                                                                     std::shared_ptr<backfill::AppCacheSlot> app_cache);

// A member's display name from the room's local member data, else the
// localpart of the user id; never fetches.
std::string member_display_name_local(const matrix::Room& room, const std::string& user_id);
// "@alice:hs" -> "alice"; the text without its sigil when it has no colon.
std::string localpart(const std::string& user_id);

}  // namespace morvane_sdk_ffi::client::room_list
