#pragma once

#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "matrix/api/api_client.hpp"
#include "matrix/core/result.hpp"

namespace matrix {

// GET /_matrix/client/v3/user/{userId}/account_data/{type}: the stored
// content, or nullopt when the server has none (M_NOT_FOUND).
asio::awaitable<Result<std::optional<nlohmann::json>>> get_global_account_data(ApiClient& api, std::string user_id,
                                                                               std::string type);

// PUT /_matrix/client/v3/user/{userId}/account_data/{type} with `content`.
asio::awaitable<Status> set_global_account_data(ApiClient& api, std::string user_id, std::string type,
                                                nlohmann::json content);

}  // namespace matrix
