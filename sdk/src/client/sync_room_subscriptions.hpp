#pragma once

// The rooms the sync subscribes to explicitly: those with an open room or
// thread timeline. The set is handed to the room-list service only when it
// changed, since every hand-over restarts the connection's pending request.

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "matrix/sync/sync_service.hpp"

namespace morvane_sdk_ffi::client::sync {

// The rooms the timelines have open, as they last reported them.
struct OpenTimelines {
  std::vector<std::string> rooms;
  std::vector<std::pair<std::string, std::string>> threads;  // (room id, thread root id)
};

struct RoomSubscriptionState {
  std::mutex mutex;
  // The set last handed to the room-list service.
  std::set<std::string> applied;
  // Rooms with an open room timeline, as last reported; a push hint adds to these.
  std::vector<std::string> open_rooms;
};

// Every room with an open room timeline or thread timeline.
std::set<std::string> subscription_set(const OpenTimelines& open);

// Stores `wanted` as the applied set and answers its rooms when it differs
// from the applied set; none when nothing changed.
std::optional<std::vector<std::string>> take_changed_subscriptions(RoomSubscriptionState& state,
                                                                   const std::set<std::string>& wanted);

// The open room timelines plus `hinted` (once): what a push hint subscribes.
std::vector<std::string> with_hinted_room(std::vector<std::string> open_rooms, const std::string& hinted);

// The subscription task: the room-list service's explicit subscriptions
// become exactly `rooms`.
asio::awaitable<void> apply_room_subscriptions(std::shared_ptr<matrix::SyncService> service,
                                               std::vector<std::string> rooms);

}  // namespace morvane_sdk_ffi::client::sync
