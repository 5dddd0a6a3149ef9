#pragma once

// Presence of the people the user has direct chats with, asked of the
// homeserver user by user rather than pushed through sync. A user whose
// presence the homeserver refuses to serve is never asked again, also after
// a restart (the refusal is kept in app_cache.db).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include <asio/awaitable.hpp>

#include "client/app_cache_db.hpp"
#include "client/send_handler.hpp"
#include "matrix/api/presence.hpp"
#include "matrix/client/client.hpp"
#include "matrix/runtime/watch.hpp"

namespace morvane_sdk_ffi::client::sync {

using backfill::AppCacheSlot;

// The users whose presence is polled: the direct-chat counterparts of the
// latest room-list snapshot.
struct DmCounterparts {
  std::shared_mutex mutex;
  std::set<std::string> users;
};

// Users whose presence the homeserver refused to serve.
struct PresenceForbidden {
  std::mutex mutex;
  std::unordered_set<std::string> users;
};

inline constexpr std::size_t kMaxPresenceRequests = 16;
inline constexpr std::chrono::seconds kPresencePollPeriod{60};
inline constexpr std::string_view kPresencePollerJob = "presence-poller";
inline constexpr std::string_view kPresencePollJob = "presence-poll";

// The code handed to on_presence_changed: 1 online, 2 unavailable, 3 offline
// and anything else the server names.
std::uint8_t presence_code(matrix::PresenceState state);

// A Matrix user id: "@" localpart ":" server name, at most 255 bytes.
bool is_user_id(std::string_view text);

// Rebuilds the polled set from a room-list snapshot (room id -> RoomInfo, any
// map whose values carry `dm_user_id`). The new set is built without a lock;
// the write lock is held only for the swap.
template <class Snapshot>
void refresh_dm_counterparts(DmCounterparts& counterparts, const Snapshot& rooms) {
  std::set<std::string> next;
  for (const auto& [room_id, info] : rooms) {
    if (!info.dm_user_id.empty()) next.insert(info.dm_user_id);
  }
  std::unique_lock lock(counterparts.mutex);
  counterparts.users.swap(next);
}

// Loads the stored refusals into `forbidden` (texts that are not user ids are
// skipped). Does nothing when the store is not open.
void load_presence_forbidden(PresenceForbidden& forbidden, AppCacheSlot& app_cache);

// One pass: asks for every polled user, at most 16 at a time, reporting each
// answer through `handler`. Without a signed-in user or with nobody to poll
// it does nothing.
asio::awaitable<void> poll_presence_once(std::shared_ptr<matrix::Client> client, std::shared_ptr<SendHandler> handler,
                                         std::shared_ptr<DmCounterparts> counterparts,
                                         std::shared_ptr<PresenceForbidden> forbidden,
                                         std::shared_ptr<AppCacheSlot> app_cache);

// Body of the job "presence-poller": a pass at once and then every 60 s
// (ticks missed while a pass runs are skipped), each as a run of the job
// "presence-poll" while `enabled` is on. Ends when `stop` changes or closes.
asio::awaitable<void> watch_presence(std::shared_ptr<SendHandler> handler, std::shared_ptr<matrix::Client> client,
                                     matrix::Watch<bool>::Receiver stop, std::shared_ptr<std::atomic<bool>> enabled,
                                     std::shared_ptr<DmCounterparts> counterparts,
                                     std::shared_ptr<PresenceForbidden> forbidden,
                                     std::shared_ptr<AppCacheSlot> app_cache);

}  // namespace morvane_sdk_ffi::client::sync
