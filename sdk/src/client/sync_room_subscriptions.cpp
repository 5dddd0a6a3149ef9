#include "client/sync_room_subscriptions.hpp"

#include <algorithm>

#include "client/client_ffi.hpp"
#include "client/op_result.hpp"
#include "matrix/api/room_id.hpp"

namespace morvane_sdk_ffi::client {

namespace sync {

std::set<std::string> subscription_set(const OpenTimelines& open) {
  std::set<std::string> rooms(open.rooms.begin(), open.rooms.end());
  for (const auto& [room, root] : open.threads) rooms.insert(room);
  return rooms;
}

std::optional<std::vector<std::string>> take_changed_subscriptions(RoomSubscriptionState& state,
                                                                   const std::set<std::string>& wanted) {
  std::lock_guard lock(state.mutex);
  if (state.applied == wanted) return std::nullopt;
  state.applied = wanted;
  return std::vector<std::string>(wanted.begin(), wanted.end());
}

std::vector<std::string> with_hinted_room(std::vector<std::string> open_rooms, const std::string& hinted) {
  if (std::find(open_rooms.begin(), open_rooms.end(), hinted) == open_rooms.end()) open_rooms.push_back(hinted);
  return open_rooms;
}

asio::awaitable<void> apply_room_subscriptions(std::shared_ptr<matrix::SyncService> service,
                                               std::vector<std::string> rooms) {
  service->room_list_service().set_room_subscriptions(rooms);
  co_return;
}

}  // namespace sync

std::shared_ptr<matrix::SyncService> ClientFfi::sync_service() const {
  std::lock_guard lock(sync_slots_->mutex);
  return sync_slots_->service;
}

void ClientFfi::sync_room_subscriptions(const sync::OpenTimelines& open) const {
  auto& state = *sync_slots_->room_subscriptions;
  {
    std::lock_guard lock(state.mutex);
    state.open_rooms = open.rooms;
  }
  auto service = sync_service();
  if (!service) return;
  auto changed = sync::take_changed_subscriptions(state, sync::subscription_set(open));
  if (!changed) return;
  (void)runtime().spawn(sync::apply_room_subscriptions(std::move(service), std::move(*changed)));
}

morvane_ffi::OpResult ClientFfi::hint_push_room(std::string_view room_id) const {
  auto service = sync_service();
  if (!service) return err("sync not started");
  auto parsed = matrix::parse_room_id(room_id);
  if (!parsed.ok()) return err("invalid room id: " + parsed.error().message);
  std::vector<std::string> open_rooms;
  {
    auto& state = *sync_slots_->room_subscriptions;
    std::lock_guard lock(state.mutex);
    open_rooms = state.open_rooms;
  }
  // The applied set stays as it is: the next change of open timelines
  // subscribes without the hinted room again.
  (void)runtime().spawn(
      sync::apply_room_subscriptions(std::move(service), sync::with_hinted_room(std::move(open_rooms), *parsed)));
  return ok();
}

}  // namespace morvane_sdk_ffi::client
