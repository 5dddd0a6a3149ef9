#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "matrix/api/api_client.hpp"
#include "matrix/core/result.hpp"
#include "matrix/runtime/cancel.hpp"
#include "matrix/runtime/channel.hpp"
#include "matrix/runtime/watch.hpp"
#include "matrix/sync/sliding_sync_types.hpp"

namespace matrix {

struct SlidingSyncUpdate {
  SlidingSyncResponse response;
  // The server had forgotten the connection (M_UNKNOWN_POS) and this answer
  // starts it afresh: whatever was known per room must be replaced.
  bool connection_reset = false;
};

// One simplified sliding sync connection. Its lists, room subscriptions and
// extensions can be changed at any time; a change made while a request is
// waiting cancels that request and resends it, with the same `pos`, carrying
// the change. Calls of sync_once() take turns, so only one request of the
// connection is ever in flight. The object must outlive its calls.
class SlidingSync {
 public:
  static constexpr std::chrono::milliseconds kDefaultPollTimeout{30'000};
  // Added to the long-poll time for the HTTP limit, so a slow answer after a
  // full poll is not cut off.
  static constexpr std::chrono::milliseconds kHttpTimeoutMargin{15'000};

  SlidingSync(ApiClient& api, std::string conn_id);
  SlidingSync(const SlidingSync&) = delete;
  SlidingSync& operator=(const SlidingSync&) = delete;

  void set_lists(std::map<std::string, SlidingSyncListConfig> lists);
  void set_list(std::string name, SlidingSyncListConfig list);
  void remove_list(const std::string& name);
  void set_room_subscriptions(std::map<std::string, RoomSubscription> subscriptions);
  void subscribe_room(std::string room_id, RoomSubscription subscription);
  void unsubscribe_room(const std::string& room_id);
  // A `since` in the to-device config replaces the one the connection tracks.
  void set_extensions(SlidingSyncExtensionsConfig extensions);
  void set_poll_timeout(std::chrono::milliseconds timeout);
  // Starts the to-device inbox from a token another connection reached.
  void set_to_device_since(std::optional<std::string> since);
  void set_presence(std::optional<SetPresence> presence);
  // Called when the server forgot the connection, after pos was dropped and
  // before the request is sent again, so the owner can narrow what it asks
  // for while the connection starts over. Not called concurrently with itself.
  void set_reset_handler(std::function<void()> handler);

  const std::string& conn_id() const { return conn_id_; }
  std::optional<std::string> pos() const;
  std::optional<std::string> to_device_since() const;
  // How many times the server forgot this connection and it started over.
  std::uint64_t reset_count() const { return resets_.load(); }

  // The request the next sync_once() would send.
  SlidingSyncRequest next_request() const;

  // Sends one request and applies its answer (pos, to-device token). On
  // M_UNKNOWN_POS the connection is reset and the request sent again without
  // pos; the update then says so.
  asio::awaitable<Result<SlidingSyncUpdate>> sync_once();

  // Calls sync_once() again and again, sending each update to `updates`,
  // until `stop` is cancelled (Ok), a call fails (its error) or nobody
  // receives any more (Ok). Closes `updates` when it returns.
  asio::awaitable<Status> run(Channel<SlidingSyncUpdate> updates, CancelToken stop);

 private:
  void changed_locked_();
  void reset_connection_();

  ApiClient& api_;
  const std::string conn_id_;
  std::atomic<std::uint64_t> resets_{0};
  // Holds one token; a sync_once() call owns it while its request is out.
  Channel<bool> turn_;
  // Bumped on every parameter change; a waiting request listens to it.
  Watch<std::uint64_t> params_version_{0};

  mutable std::mutex mutex_;
  std::uint64_t version_ = 0;
  std::optional<std::string> pos_;
  std::optional<std::string> to_device_since_;
  std::chrono::milliseconds poll_timeout_ = kDefaultPollTimeout;
  std::optional<SetPresence> presence_;
  std::map<std::string, SlidingSyncListConfig> lists_;
  std::map<std::string, RoomSubscription> subscriptions_;
  SlidingSyncExtensionsConfig extensions_;
  std::function<void()> reset_handler_;
};

}  // namespace matrix
