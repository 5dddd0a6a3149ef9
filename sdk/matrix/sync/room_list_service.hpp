#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "matrix/api/api_client.hpp"
#include "matrix/core/result.hpp"
#include "matrix/runtime/watch.hpp"
#include "matrix/sync/sliding_sync.hpp"
#include "matrix/sync/sync_service_state.hpp"

namespace matrix {

// The main sliding sync connection: one list of every room, whose range starts
// small and grows with each answer until it covers the whole count, room
// subscriptions for the rooms the user has open, and the account data,
// receipts and typing extensions (plus to-device and e2ee when no separate
// encryption connection carries them).
class RoomListService {
 public:
  static constexpr const char* kConnId = "room-list";
  static constexpr const char* kAllRooms = "all_rooms";
  // The first window, and the one used again when the server forgot the connection.
  static constexpr std::uint32_t kInitialRange = 20;
  static constexpr std::uint32_t kRangeStep = 100;
  static constexpr std::uint32_t kSubscriptionTimelineLimit = 20;

  RoomListService(ApiClient& api, bool with_encryption_extensions);
  RoomListService(const RoomListService&) = delete;
  RoomListService& operator=(const RoomListService&) = delete;

  SlidingSync& connection() { return sync_; }
  RoomListServiceState state() const { return state_.get(); }
  Watch<RoomListServiceState>::Receiver subscribe_state() const { return state_.subscribe(); }

  // Replaces the set of rooms subscribed explicitly (the rooms the user has open).
  void set_room_subscriptions(const std::vector<std::string>& room_ids);
  // The current range end (inclusive) of the all-rooms list.
  std::uint32_t range_end() const;

  // One request of the connection; the list grows from the answer's count.
  asio::awaitable<Result<SlidingSyncUpdate>> sync_once();

  // --- lifecycle, from the sync service ---
  void set_state(RoomListServiceState state) { state_.set(state); }

  // The required state every room of the list and every subscription asks for.
  static std::vector<RequiredStateEntry> required_state();

 private:
  void apply_range_locked_();
  void shrink_range_();

  SlidingSync sync_;
  Watch<RoomListServiceState> state_{RoomListServiceState::Init};
  mutable std::mutex mutex_;
  std::uint32_t range_end_ = kInitialRange - 1;
};

}  // namespace matrix
