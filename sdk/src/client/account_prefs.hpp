#pragma once

// The application's preferences, kept as one opaque JSON object in the
// account data "im.kestal.morvane" so that they follow the user to every
// device. The engine never looks inside the object.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "client/account_state.hpp"
#include "client/in_flight.hpp"
#include "matrix/client/client.hpp"
#include "matrix/core/result.hpp"

namespace morvane_sdk_ffi::client::account {

// `text` parsed and written back compactly: no blanks, object members in
// byte order of their names, a repeated name kept once with its last value.
// Any JSON value is accepted; the error is the reader's description.
matrix::Result<std::string> compact_json(std::string_view text);

// One background save of `text` holding save ticket `ticket`. Writes only
// while the ticket is the newest one once the write lock is held; failures
// are logged and the first of a run is reported through the task's holder.
asio::awaitable<void> save_prefs_in_background(std::shared_ptr<matrix::Client> client, std::string text,
                                               std::uint64_t ticket, std::shared_ptr<AccountDataWriteLock> lock,
                                               std::shared_ptr<PrefsSaveState> state, InFlightCtx ctx);

}  // namespace morvane_sdk_ffi::client::account
