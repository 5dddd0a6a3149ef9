#include "client/room_list/room_state_cache.hpp"

#include <random>

#include "client/logging.hpp"
#include "matrix/api/url.hpp"
#include "matrix/core/log.hpp"

namespace morvane_sdk_ffi::client::room_list {

namespace {

std::size_t process_seed() {
  static const std::size_t seed = [] {
    std::random_device device;
    return (static_cast<std::size_t>(device()) << 32) ^ device();
  }();
  return seed;
}

}  // namespace

RoomStateCache::RoomStateCache() : rooms(0, SeededHash{process_seed()}) {}

void store_room_state_locked(RoomStateCache& cache, const std::string& room_id, RoomStateList list) {
  if (cache.rooms.size() >= RoomStateCache::kCapacity) {
    // Exactly one other room goes, whichever the map yields first; the room
    // being stored is never its own victim.
    for (auto it = cache.rooms.begin(); it != cache.rooms.end(); ++it) {
      if (it->first != room_id) {
        cache.rooms.erase(it);
        break;
      }
    }
  }
  cache.rooms.insert_or_assign(room_id, std::move(list));
}

asio::awaitable<std::optional<RoomStateList>> fetch_room_state_cached(std::shared_ptr<matrix::Client> client,
                                                                     std::shared_ptr<RoomStateCache> cache,
                                                                     std::string room_id) {
  std::optional<RoomStateList> hit;
  {
    std::lock_guard lock(cache->mutex);
    auto it = cache->rooms.find(room_id);
    if (it != cache->rooms.end()) hit = it->second;
  }
  if (hit) co_return hit;

  // Never under the lock: two misses for one room both ask, the later
  // answer replaces the earlier.
  const auto path = matrix::make_path({"_matrix", "client", "v3", "rooms", room_id, "state"});
  auto answer = co_await client->api().request_json("GET", path);
  std::optional<std::string> failure;
  if (!answer.ok()) {
    failure = answer.error().full_text();
  } else if (!answer.value().is_array()) {
    failure = "the answer is not a list of events";
  }
  if (failure) {
    matrix::log::get(kEngineLogTarget)->warn("fetch room state for {} failed (not cached): {}", room_id, *failure);
    co_return std::nullopt;
  }
  std::vector<nlohmann::json> events;
  events.reserve(answer.value().size());
  for (auto& event : answer.value()) events.push_back(std::move(event));
  RoomStateList list = std::make_shared<const std::vector<nlohmann::json>>(std::move(events));
  {
    std::lock_guard lock(cache->mutex);
    store_room_state_locked(*cache, room_id, list);
  }
  co_return list;
}

void invalidate_room_state_cache(RoomStateCache& cache, const std::string& room_id) {
  RoomStateList dropped;
  {
    std::lock_guard lock(cache.mutex);
    auto it = cache.rooms.find(room_id);
    if (it == cache.rooms.end()) return;
    dropped = std::move(it->second);
    cache.rooms.erase(it);
  }
  // The list itself is released outside the lock.
}

}  // namespace morvane_sdk_ffi::client::room_list
