#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "matrix/client/client.hpp"
#include "matrix/core/result.hpp"
#include "oauth/store_key.hpp"

namespace morvane_sdk_ffi::password_login {

inline constexpr std::string_view kLoginFailed = "invalid credentials or unsupported login flow";

// Builds a client for the account on its stores, checks that the homeserver
// offers simplified sliding sync (before any login request, so no device is
// created on a server we cannot use), and signs in with the password. The
// password is used for the one request and not kept.
asio::awaitable<matrix::Result<std::shared_ptr<matrix::Client>>> login(std::string homeserver,
                                                                      std::filesystem::path folder,
                                                                      std::string user, std::string password,
                                                                      std::optional<oauth::StoreKey> key);

}  // namespace morvane_sdk_ffi::password_login
