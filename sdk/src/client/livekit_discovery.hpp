#pragma once

// Finds the LiveKit call service of an account's homeserver.

#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "matrix/client/client.hpp"
#include "matrix/core/result.hpp"
#include "matrix/http/http_client.hpp"

namespace morvane_sdk_ffi::client {

// The service URL of the first LiveKit entry of an "rtc_transports" answer
// (type "livekit" or ending in ".livekit").
std::optional<std::string> livekit_url_from_transports(const nlohmann::json& answer);
// The same from the "org.matrix.msc4143.rtc_foci" list of a
// "/.well-known/matrix/client" document.
std::optional<std::string> livekit_url_from_well_known(const nlohmann::json& document);

// Asks, first answer wins: the stable transports endpoint, the well-known
// document of the account's server name, and (with an access token) the
// unstable transports endpoint. Logs its own warnings.
asio::awaitable<matrix::Result<std::string>> fetch_livekit_service_url(std::shared_ptr<matrix::Client> client,
                                                                       std::shared_ptr<matrix::http::HttpClient> http);

}  // namespace morvane_sdk_ffi::client
