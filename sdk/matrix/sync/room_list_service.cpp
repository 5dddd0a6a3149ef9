#include "matrix/sync/room_list_service.hpp"

#include <algorithm>

namespace matrix {

std::vector<RequiredStateEntry> RoomListService::required_state() {
  return {
      {"m.room.create", ""},
      {"m.room.name", ""},
      {"m.room.avatar", ""},
      {"m.room.topic", ""},
      {"m.room.canonical_alias", ""},
      {"m.room.encryption", ""},
      {"m.room.join_rules", ""},
      {"m.room.history_visibility", ""},
      {"m.room.guest_access", ""},
      {"m.room.power_levels", ""},
      {"m.room.tombstone", ""},
      {"m.room.pinned_events", ""},
      {"io.element.functional_members", ""},
      {"m.space.child", "*"},
      {"m.room.member", "$LAZY"},
      {"m.room.member", "$ME"},
      {"m.space.parent", "*"},
      {"org.matrix.msc3401.call.member", "*"},
      {"m.call.member", "*"},
      {"m.bot.command_description", "*"},
      {"org.matrix.msc4391.command_description", "*"},
  };
}

RoomListService::RoomListService(ApiClient& api, bool with_encryption_extensions) : sync_(api, kConnId) {
  SlidingSyncExtensionsConfig extensions;
  extensions.account_data = ScopedExtensionConfig{};
  extensions.receipts = ScopedExtensionConfig{};
  extensions.typing = ScopedExtensionConfig{};
  if (with_encryption_extensions) {
    extensions.to_device = ToDeviceExtensionConfig{};
    extensions.e2ee = E2eeExtensionConfig{};
  }
  sync_.set_extensions(std::move(extensions));
  {
    std::lock_guard lock(mutex_);
    apply_range_locked_();
  }
  // A forgotten connection starts over with the small window: the first
  // answer comes quickly and the list grows again from there.
  sync_.set_reset_handler([this] { shrink_range_(); });
}

void RoomListService::apply_range_locked_() {
  SlidingSyncListConfig list;
  list.ranges = {{0, range_end_}};
  list.required_state = required_state();
  list.timeline_limit = 1;
  sync_.set_list(kAllRooms, std::move(list));
}

void RoomListService::shrink_range_() {
  std::lock_guard lock(mutex_);
  range_end_ = kInitialRange - 1;
  apply_range_locked_();
}

std::uint32_t RoomListService::range_end() const {
  std::lock_guard lock(mutex_);
  return range_end_;
}

void RoomListService::set_room_subscriptions(const std::vector<std::string>& room_ids) {
  std::map<std::string, RoomSubscription> subscriptions;
  for (const auto& id : room_ids) {
    RoomSubscription sub;
    sub.required_state = required_state();
    sub.timeline_limit = kSubscriptionTimelineLimit;
    subscriptions.emplace(id, std::move(sub));
  }
  sync_.set_room_subscriptions(std::move(subscriptions));
}

asio::awaitable<Result<SlidingSyncUpdate>> RoomListService::sync_once() {
  auto update = co_await sync_.sync_once();
  if (update.ok()) {
    auto list = update->response.lists.find(kAllRooms);
    if (list != update->response.lists.end()) {
      std::lock_guard lock(mutex_);
      const auto count = static_cast<std::uint32_t>(std::max<std::int64_t>(list->second.count, 0));
      // Grow until the window covers every room; a shrinking count keeps the
      // window (it is only an upper bound).
      if (count > range_end_ + 1) {
        range_end_ = std::min(count - 1, range_end_ + kRangeStep);
        apply_range_locked_();
      }
    }
  }
  co_return update;
}

}  // namespace matrix
