#pragma once

// The rooms the user looked at most recently. A room that becomes active and
// was not among them gets its state read afresh, so what is derived from it
// (image packs, bot commands) is current when the user is there.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "client/bot_commands/bot_command_cache.hpp"
#include "client/in_flight.hpp"
#include "client/room_list/room_state_cache.hpp"
#include "matrix/client/client.hpp"

namespace morvane_sdk_ffi::client {

namespace image_packs {

inline constexpr std::size_t kMaxActiveRooms = 8;

// Moves `room_id` to the front of `rooms` (inserting it when absent) and cuts
// the list to `max`. True only when the room was not listed before; the empty
// text changes nothing and answers false.
bool push_active_room(std::vector<std::string>& rooms, std::string_view room_id, std::size_t max);

}  // namespace image_packs

// Most recent first, at most kMaxActiveRooms, no duplicates. Lives as long
// as the engine object.
struct ActiveRooms {
  std::mutex mutex;
  std::vector<std::string> rooms;
};

// The active-room refresh: reads the room's full state fresh from the server
// into the room state cache, then rebuilds the room's bot commands from it
// (reported to `holder`, when there is one), under an in-flight guard. Never
// reports an error: a room whose state cannot be read stays without cached
// state and gets an empty command list.
asio::awaitable<void> refresh_active_room(std::string room_id, InFlightCtx ctx, std::shared_ptr<matrix::Client> client,
                                          std::shared_ptr<room_list::RoomStateCache> state_cache,
                                          std::shared_ptr<bot_commands::BotCommandCache> bot_command_cache,
                                          std::shared_ptr<SendHandler> holder);

}  // namespace morvane_sdk_ffi::client
