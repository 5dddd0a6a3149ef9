#pragma once

#include <vector>

#include <asio/awaitable.hpp>

#include "matrix/base/sync_events.hpp"
#include "matrix/core/result.hpp"
#include "matrix/sync/sliding_sync_types.hpp"

namespace matrix {

// What the sync needs of the device's end-to-end encryption: it hands each
// answer's to-device events, device-list changes and key counts over, gets
// back the events that arrived encrypted, decrypted, and then lets the
// machine send what it needs (key uploads, queries, claims, to-device).
// A client without encryption has none; its to-device events go to the
// handlers as they came.
class SyncEncryption {
 public:
  virtual ~SyncEncryption() = default;

  // Called once per answer, before the next request of the connection, on a
  // runtime thread. Answers every to-device event of the answer in arrival
  // order, the encrypted ones decrypted (those that fail are left out).
  virtual std::vector<ToDeviceEvent> receive_sync_response(const SlidingSyncResponse& response) = 0;
  virtual asio::awaitable<Status> process_outgoing_requests() = 0;
};

}  // namespace matrix
