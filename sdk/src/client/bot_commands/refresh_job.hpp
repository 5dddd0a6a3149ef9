#pragma once

// The sync's "bot-commands-refresh" job and the handlers that feed it: state
// events of both description types and membership changes of known bots
// queue their room; the job waits until a room has been quiet for a while,
// then refreshes the rooms whose commands are cached or that the user viewed
// recently.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "client/active_room.hpp"
#include "client/bot_commands/bot_command_cache.hpp"
#include "client/in_flight.hpp"
#include "client/room_list/room_state_cache.hpp"
#include "client/send_handler.hpp"
#include "matrix/base/event_handlers.hpp"
#include "matrix/client/client.hpp"
#include "matrix/runtime/channel.hpp"
#include "matrix/runtime/watch.hpp"

namespace morvane_sdk_ffi::client::bot_commands {

inline constexpr std::string_view kRefreshJob = "bot-commands-refresh";

struct RefreshJobInputs {
  matrix::Watch<bool>::Receiver stop;
  InFlightCtx ctx;
  std::shared_ptr<SendHandler> holder;
  // Room ids from the handlers; the job closes it when it ends, so later
  // pushes are dropped.
  matrix::Channel<std::string> queue;
  std::shared_ptr<BotCommandCache> cache;
  std::shared_ptr<ActiveRooms> active_rooms;
  std::shared_ptr<room_list::RoomStateCache> state_cache;
  std::shared_ptr<matrix::Client> client;
  // How long a room must be quiet before its refresh.
  std::chrono::milliseconds delay{500};
  // How long the job sleeps with nothing pending.
  std::chrono::seconds idle{3600};
};

// Ends when the stop signal turns true or loses its senders, or when the
// queue is closed.
asio::awaitable<void> run_refresh_job(RefreshJobInputs in);

// Whether a due room is refreshed: its commands are cached, or the user
// viewed it recently. The two are looked up one after the other.
bool room_wants_refresh(const std::string& room_id, BotCommandCache& cache, ActiveRooms& active_rooms);

// Handlers for both description types (queue the room) and for member events
// (queue the room when a cached bot's membership changed), in that order.
std::vector<matrix::EventHandlerHandle> register_refresh_handlers(matrix::Client& client,
                                                                  matrix::Channel<std::string> queue,
                                                                  std::shared_ptr<BotCommandCache> cache);

}  // namespace morvane_sdk_ffi::client::bot_commands
