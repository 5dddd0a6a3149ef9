#pragma once

// Publishing the account's own presence.

#include <cstdint>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "matrix/api/presence.hpp"
#include "matrix/client/client.hpp"
#include "matrix/core/result.hpp"

namespace morvane_sdk_ffi::client {

// 1 online, 2 unavailable, 3 offline; none for every other code.
std::optional<matrix::PresenceState> presence_from_code(std::uint8_t code);

// One PUT of the presence; fails without sending when the client knows no user.
asio::awaitable<matrix::Status> publish_presence(std::shared_ptr<matrix::Client> client, matrix::PresenceState state);

}  // namespace morvane_sdk_ffi::client
