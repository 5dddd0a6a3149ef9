#pragma once

// The encryption-only sync that runs before the main sync: to-device
// messages and end-to-end-encryption data, no rooms, so keys and
// verification requests arrive while the main sync waits.

#include <atomic>
#include <chrono>
#include <memory>

#include <asio/awaitable.hpp>

#include "matrix/runtime/spawn.hpp"
#include "matrix/sync/encryption_sync_connection.hpp"

namespace morvane_sdk_ffi::client {

inline constexpr std::chrono::seconds kPresyncRetryPause{2};
inline constexpr std::chrono::seconds kPresyncStopLimit{10};

struct EncryptionPresync {
  std::shared_ptr<matrix::EncryptionSyncConnection> connection;
  std::shared_ptr<std::atomic<bool>> stop;
  matrix::JoinHandle<void> task;
};

// Runs the connection's stream until `stop` is set, logging each stream
// error and opening a new stream 2 s after an error or an ended stream.
asio::awaitable<void> run_encryption_presync(std::shared_ptr<matrix::EncryptionSyncConnection> connection,
                                             std::shared_ptr<std::atomic<bool>> stop);

}  // namespace morvane_sdk_ffi::client
