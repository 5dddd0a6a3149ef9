#pragma once

// Rebuilds one room's bot commands from its current state and its joined
// members, stores them in the cache and tells the application.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "client/bot_commands/bot_command_cache.hpp"
#include "client/in_flight.hpp"
#include "client/room_list/room_state_cache.hpp"
#include "client/send_handler.hpp"
#include "matrix/client/client.hpp"

namespace morvane_sdk_ffi::client::bot_commands {

// The descriptions that a room's state events declare: stable type first,
// then the unstable ones not hidden by a stable description of the same
// command and sender. Unreadable and redacted events count for nothing.
std::vector<::morvane_sdk_ffi::bot_commands::CommandDescription> descriptions_from_state(
    const std::vector<nlohmann::json>& state, const std::string& room_id);

// The room's joined members, user id -> display name (the user id when the
// member has none); none when the client does not know the room or the
// homeserver does not answer.
asio::awaitable<std::optional<std::map<std::string, std::string>>> fetch_joined_member_names(
    std::shared_ptr<matrix::Client> client, std::string room_id);

// Does nothing for a text that is not a room id. A state read that fails
// leaves the room with an empty list, and the application is told after
// every refresh either way. Never reports an error.
asio::awaitable<void> refresh_room_bot_commands(std::string room_id, std::shared_ptr<matrix::Client> client,
                                                std::shared_ptr<room_list::RoomStateCache> state_cache,
                                                std::shared_ptr<BotCommandCache> cache,
                                                std::shared_ptr<SendHandler> holder, InFlightCtx ctx);

}  // namespace morvane_sdk_ffi::client::bot_commands
