#pragma once

#include <memory>
#include <mutex>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "matrix/core/result.hpp"
#include "matrix/runtime/cancel.hpp"
#include "matrix/runtime/channel.hpp"
#include "matrix/runtime/spawn.hpp"
#include "matrix/sync/sliding_sync.hpp"

namespace matrix {

class Client;

// The "encryption" sliding sync connection: only the to-device and e2ee
// extensions, no rooms. Each round hands the answer to the client's
// encryption (when it has one), passes the to-device events to the event
// handlers, and only then lets the connection ask again, so the server never
// drops to-device messages we have not processed. The sync service runs one
// beside the room list; the engine also runs one alone before the main sync.
class EncryptionSyncConnection : public std::enable_shared_from_this<EncryptionSyncConnection> {
 public:
  static constexpr const char* kConnId = "encryption";

  static std::shared_ptr<EncryptionSyncConnection> create(std::shared_ptr<Client> client);

  SlidingSync& connection() { return sync_; }

  // One round as described above. A failure of the machine's own requests
  // is logged and does not fail the round: they are retried after the next.
  asio::awaitable<Result<SlidingSyncUpdate>> sync_once();

  // Runs rounds on `executor` until stop_sync() or a failure; each round
  // sends Ok to the stream, a failure sends its error, and the stream closes
  // when the loop ends. A second call while one runs answers a closed stream.
  Channel<Status> sync(asio::any_io_executor executor);
  // Ends the loop that sync() started, cancelling its request in flight.
  Status stop_sync();

 private:
  explicit EncryptionSyncConnection(std::shared_ptr<Client> client);
  static asio::awaitable<void> loop_(std::shared_ptr<EncryptionSyncConnection> self, Channel<Status> out,
                                     CancelToken stop);

  std::shared_ptr<Client> client_;
  SlidingSync sync_;
  std::mutex mutex_;
  CancelToken stop_;
  JoinHandle<void> job_;
};

}  // namespace matrix
