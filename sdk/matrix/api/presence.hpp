#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "matrix/api/api_client.hpp"
#include "matrix/core/result.hpp"

namespace matrix {

enum class PresenceState { Online, Unavailable, Offline, Other };

// GET /_matrix/client/v3/presence/{userId}/status
struct PresenceStatus {
  PresenceState presence = PresenceState::Offline;
  std::string presence_text;  // as the server spelt it
  std::optional<std::int64_t> last_active_ago_ms;
  std::optional<bool> currently_active;
  std::optional<std::string> status_msg;
};

Result<PresenceStatus> parse_presence_status(const nlohmann::json& body);

// The server refuses to tell (presence is private, or off): 403 M_FORBIDDEN.
bool is_forbidden(const Error& error);

asio::awaitable<Result<PresenceStatus>> get_presence(ApiClient& api, std::string user_id);

// PUT /_matrix/client/v3/presence/{userId}/status with only "presence" (no
// status message). `state` must be Online, Unavailable or Offline.
asio::awaitable<Status> set_presence(ApiClient& api, std::string user_id, PresenceState state);

}  // namespace matrix
