#pragma once

#include <chrono>
#include <memory>

#include "matrix/client/client.hpp"

namespace morvane_sdk_ffi::client::session {

inline constexpr std::chrono::seconds kCloseStoresLimit{15};

// Releases the client's store connections and drops the caller's reference,
// waiting at most `limit`. A closing that takes longer goes on in the
// background, holding the client until it is done, and is logged as
// "closing stores: timed out". Returns true when the stores were closed in
// time.
bool close_stores_and_drop(std::shared_ptr<matrix::Client> client,
                           std::chrono::milliseconds limit = kCloseStoresLimit);

}  // namespace morvane_sdk_ffi::client::session
