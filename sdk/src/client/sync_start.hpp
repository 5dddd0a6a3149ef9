#pragma once

// What one sync start leaves in the engine object for the jobs it spawned
// and for the sync stop: the jobs' handles, the sync service and the room
// refresh queue. The image-pack flag lives as long as the engine object.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "client/active_room.hpp"
#include "client/sync_handlers.hpp"
#include "client/sync_room_subscriptions.hpp"
#include "client/sync_watchers.hpp"
#include "matrix/client/client.hpp"
#include "matrix/runtime/channel.hpp"
#include "matrix/runtime/spawn.hpp"
#include "matrix/sync/sync_service.hpp"

namespace morvane_sdk_ffi::client::sync {

inline constexpr std::string_view kIgnoreListCallRefreshJob = "ignore-list-call-refresh";

struct SyncSlots {
  std::mutex mutex;
  // In spawn order; aborted by the sync stop.
  std::vector<matrix::JoinHandle<void>> jobs;
  std::shared_ptr<matrix::SyncService> service;
  // Rooms whose call summary must be rebuilt, for the room-list job.
  std::optional<matrix::Channel<std::string>> room_list_refresh;
  // Replaces the desktop-notification emitter that start_sync makes; for tests.
  NotificationEmitter notification_emitter;
  // True asks the room-list job to rebuild the image packs; true at first so
  // the first pass builds them.
  std::shared_ptr<std::atomic<bool>> image_pack_refresh = std::make_shared<std::atomic<bool>>(true);
  // The recently active rooms and the room subscriptions; a sync stop
  // leaves both as they are.
  std::shared_ptr<ActiveRooms> active_rooms = std::make_shared<ActiveRooms>();
  std::shared_ptr<RoomSubscriptionState> room_subscriptions = std::make_shared<RoomSubscriptionState>();
  // Backup state and received-key count, kept across syncs.
  std::shared_ptr<BackupCells> backup_cells = std::make_shared<BackupCells>();
  // How long the sync stop waits for the service and for the aborted jobs.
  std::chrono::milliseconds service_stop_limit{30'000};
  std::chrono::milliseconds jobs_stop_limit{2'000};
  // How the service is stopped; tests put one here that never finishes.
  std::function<asio::awaitable<void>(std::shared_ptr<matrix::SyncService>)> stop_service;
};

// Body of "ignore-list-call-refresh": whenever the ignored-users list
// changes, queues every joined room with call activity on `room_list_refresh`
// so its call summary leaves out (or brings back) the ignored users. Ends
// when the list's stream ends.
asio::awaitable<void> refresh_calls_on_ignore_list(std::shared_ptr<matrix::Client> client,
                                                   matrix::Channel<std::string> room_list_refresh);

}  // namespace morvane_sdk_ffi::client::sync
