#pragma once

// The complete current state of a few rooms as the homeserver returns it,
// for the operations that read state events of arbitrary types. One request
// per room until its entry is dropped; at most eight rooms are kept.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "matrix/client/client.hpp"

namespace morvane_sdk_ffi::client::room_list {

// A room's state events, raw as the server sent them; shared and never
// changed, so a reader keeps its list whatever happens to the cache.
using RoomStateList = std::shared_ptr<const std::vector<nlohmann::json>>;

struct RoomStateCache {
  static constexpr std::size_t kCapacity = 8;

  // Seeded per process, so which entry is evicted first differs between runs.
  struct SeededHash {
    std::size_t seed;
    std::size_t operator()(const std::string& key) const noexcept { return std::hash<std::string>{}(key) ^ seed; }
  };

  RoomStateCache();

  // Held only for one lookup, one eviction with insertion, or one removal.
  std::mutex mutex;
  std::unordered_map<std::string, RoomStateList, SeededHash> rooms;
};

// The room's full state, from the cache or else from
// "/_matrix/client/v3/rooms/{room_id}/state"; none when the request failed
// (logged as a warning; nothing is cached then).
asio::awaitable<std::optional<RoomStateList>> fetch_room_state_cached(std::shared_ptr<matrix::Client> client,
                                                                     std::shared_ptr<RoomStateCache> cache,
                                                                     std::string room_id);

// Drops the room's entry; a room without one changes nothing.
void invalidate_room_state_cache(RoomStateCache& cache, const std::string& room_id);

// Stores `list` for `room_id`, first evicting one other room when the cache
// is full. The caller holds `cache.mutex`.
void store_room_state_locked(RoomStateCache& cache, const std::string& room_id, RoomStateList list);

}  // namespace morvane_sdk_ffi::client::room_list
