#pragma once

#include <memory>

#include <asio/any_io_executor.hpp>

#include "matrix/http/http_client.hpp"
#include "matrix/http/http_types.hpp"

namespace morvane_sdk_ffi::oauth {

// The settings every homeserver conversation of the engine uses: our user
// agent, 10 s to connect, 60 s for a whole request.
matrix::http::ClientConfig sdk_http_config();

// The engine's HTTP client on `executor`, with the process-wide proxy choice
// as it stands now. Never fails: should the client
// refuse our settings, a client with the library's defaults is returned.
std::shared_ptr<matrix::http::HttpClient> build_sdk_http_client(const asio::any_io_executor& executor);

}  // namespace morvane_sdk_ffi::oauth
