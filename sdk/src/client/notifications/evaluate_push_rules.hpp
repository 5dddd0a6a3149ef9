#pragma once

// The account's push-rule verdict for one synced event of a room.

#include <memory>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "matrix/client/client.hpp"
#include "matrix/push/push_rules.hpp"

namespace morvane_sdk_ffi::client::notifications {

// Never fails: an event that is no JSON object, a room without a signed-in
// user or a store failure gives (false, false).
matrix::PushVerdict push_verdict(const matrix::BaseClient& base, const matrix::Room& room,
                                 const nlohmann::json& event);

asio::awaitable<matrix::PushVerdict> evaluate_push_rules(std::shared_ptr<matrix::Client> client,
                                                         std::shared_ptr<matrix::Room> room, nlohmann::json event);

}  // namespace morvane_sdk_ffi::client::notifications
