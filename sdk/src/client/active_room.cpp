#include "client/active_room.hpp"

#include <algorithm>

#include "client/bot_commands/room_refresh.hpp"
#include "client/client_ffi.hpp"
#include "matrix/api/room_id.hpp"

namespace morvane_sdk_ffi::client {

namespace image_packs {

bool push_active_room(std::vector<std::string>& rooms, std::string_view room_id, std::size_t max) {
  if (room_id.empty()) return false;
  auto listed = std::find(rooms.begin(), rooms.end(), room_id);
  const bool is_new = listed == rooms.end();
  if (!is_new) rooms.erase(listed);
  rooms.insert(rooms.begin(), std::string(room_id));
  if (rooms.size() > max) rooms.resize(max);
  return is_new;
}

}  // namespace image_packs

asio::awaitable<void> refresh_active_room(std::string room_id, InFlightCtx ctx, std::shared_ptr<matrix::Client> client,
                                          std::shared_ptr<room_list::RoomStateCache> state_cache,
                                          std::shared_ptr<bot_commands::BotCommandCache> bot_command_cache,
                                          std::shared_ptr<SendHandler> holder) {
  auto guard = ctx.guard("active-room-refresh");
  if (!matrix::parse_room_id(room_id).ok()) co_return;
  // A failure is logged by the cache; the next activation tries again.
  (void)co_await room_list::fetch_room_state_cached(client, state_cache, room_id);
  // Last, and from the state just cached: no second request.
  co_await bot_commands::refresh_room_bot_commands(std::move(room_id), std::move(client), std::move(state_cache),
                                                   std::move(bot_command_cache), std::move(holder), ctx);
}

void ClientFfi::set_active_room(std::string_view room_id) const {
  bool is_new = false;
  {
    auto& active = *sync_slots_->active_rooms;
    std::lock_guard lock(active.mutex);
    is_new = image_packs::push_active_room(active.rooms, room_id, image_packs::kMaxActiveRooms);
  }
  if (!is_new) return;
  // The room-list job rebuilds the image packs on its next pass.
  sync_slots_->image_pack_refresh->store(true);
  auto c = client();
  if (!c) return;
  std::string room(room_id);
  // Only a valid id can have a cache entry; anything else is refreshed as is.
  if (matrix::parse_room_id(room).ok()) room_list::invalidate_room_state_cache(*room_state_cache(), room);
  // Nobody waits for it; it runs to its end even after a sync stop.
  (void)runtime().spawn(refresh_active_room(std::move(room), in_flight_ctx(), std::move(c), room_state_cache(),
                                            bot_command_cache(), handler_slot()));
}

std::vector<std::string> ClientFfi::active_rooms() const {
  auto& active = *sync_slots_->active_rooms;
  std::lock_guard lock(active.mutex);
  return active.rooms;
}

}  // namespace morvane_sdk_ffi::client
