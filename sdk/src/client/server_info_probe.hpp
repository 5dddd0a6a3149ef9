#pragma once

// The homeserver capability probe: asks the account's homeserver what it
// supports and returns it as one record.

#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "client/probe_cells.hpp"
#include "matrix/client/client.hpp"
#include "matrix/http/http_client.hpp"
#include "morvane_ffi/server_info.hpp"

namespace morvane_sdk_ffi::client::session {

// GET `url` within 10 seconds; with a token (an empty one too) as bearer
// authorisation. Every failure, an error status included, is JSON null.
asio::awaitable<nlohmann::json> get_json_lenient(std::shared_ptr<matrix::http::HttpClient> http, std::string url,
                                                 std::optional<std::string> token);

// Never fails: an answer that goes wrong only leaves its fields empty. After
// a successful supported-versions query it also updates `cells`.
asio::awaitable<morvane_ffi::ServerInfoFfi> build_server_info(std::shared_ptr<matrix::Client> client,
                                                              std::shared_ptr<matrix::http::HttpClient> http,
                                                              std::shared_ptr<ProbeCells> cells);

}  // namespace morvane_sdk_ffi::client::session
