#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "matrix/core/result.hpp"
#include "matrix/runtime/cancel.hpp"
#include "matrix/runtime/spawn.hpp"
#include "matrix/runtime/watch.hpp"
#include "matrix/sync/encryption_sync_connection.hpp"
#include "matrix/sync/room_list_service.hpp"
#include "matrix/sync/sync_service_state.hpp"

namespace matrix {

class Client;

struct SyncServiceOptions {
  // Lost contact (transport failures, time-outs, gateway errors) turns the
  // state Offline and the service keeps trying, instead of failing.
  bool offline_mode = false;
  // Runs to-device and e2ee on a connection of their own, so encryption
  // traffic never waits behind a large room-list answer.
  bool with_encryption_sync = true;
  std::chrono::milliseconds poll_timeout{30'000};
  // Waits between attempts while offline: doubling from the first to the last.
  std::chrono::milliseconds offline_retry_initial{1'000};
  std::chrono::milliseconds offline_retry_max{30'000};
};

// True for failures that mean the server could not be reached, as opposed
// to an answer refusing us.
bool is_offline_error(const Error& error);

// The next wait after `current` while offline: doubled, within [initial, max].
std::chrono::milliseconds next_offline_retry(std::chrono::milliseconds current, const SyncServiceOptions& options);

// Keeps the account in sync: the room-list connection and, beside it, the
// encryption connection, each with one request in flight at a time. Its state
// says whether it runs; once started it runs until stop() or a failure it
// cannot get over (Error). It must be stopped before it is dropped: its job
// holds it alive until then.
class SyncService : public std::enable_shared_from_this<SyncService> {
 public:
  // Needs a signed-in client; contacts nobody.
  static Result<std::shared_ptr<SyncService>> build(std::shared_ptr<Client> client, SyncServiceOptions options = {});

  SyncServiceState state() const { return state_.get(); }
  // Sees every change from the moment of subscription (not the current value).
  Watch<SyncServiceState>::Receiver subscribe_state() const { return state_.subscribe(); }

  RoomListService& room_list_service() { return *room_list_; }
  // The separate encryption connection; none when the options turned it off.
  const std::shared_ptr<EncryptionSyncConnection>& encryption_connection() const { return encryption_; }

  // Starts syncing on the calling coroutine's executor and returns at once:
  // from Idle, Terminated or Error it starts, from Offline it starts over
  // (a fresh attempt now), while Running it does nothing.
  asio::awaitable<void> start();
  // Cancels the requests in flight and waits until the service has stopped;
  // the state is then Terminated. Nothing happens when it never started.
  asio::awaitable<void> stop();

 private:
  enum Connection { kRoomList = 0, kEncryption = 1 };

  SyncService(std::shared_ptr<Client> client, SyncServiceOptions options);

  static asio::awaitable<void> supervise_(std::shared_ptr<SyncService> self, CancelToken stop,
                                          std::uint64_t generation);
  static asio::awaitable<Status> run_connection_(std::shared_ptr<SyncService> self, Connection which,
                                                 CancelToken stop, std::uint64_t generation);
  asio::awaitable<Result<SlidingSyncUpdate>> round_(Connection which);
  SlidingSync& sliding_sync_(Connection which);
  // Records how a connection fares and derives the service state from both.
  void note_connection_(Connection which, bool offline, std::uint64_t generation);
  void finish_(Status outcome, std::uint64_t generation);
  void start_on_(const asio::any_io_executor& executor);

  std::shared_ptr<Client> client_;
  const SyncServiceOptions options_;
  std::unique_ptr<RoomListService> room_list_;
  std::shared_ptr<EncryptionSyncConnection> encryption_;
  Watch<SyncServiceState> state_{SyncServiceState::idle()};

  std::mutex mutex_;
  std::uint64_t generation_ = 0;
  CancelToken stop_;
  JoinHandle<void> job_;
  std::array<bool, 2> offline_{false, false};
};

}  // namespace matrix
