#pragma once

// The room-list job: while the sync runs it keeps one record per listed room,
// rebuilds the rooms the library reports as changed (gathered for 150 ms into
// one batch), and hands the sorted list to the application only when its
// fingerprint changed; invitations and knocks follow on every batch.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "client/app_cache_db.hpp"
#include "client/presence_poll.hpp"
#include "client/room_list/backfill_previews.hpp"
#include "client/send_handler.hpp"
#include "matrix/client/client.hpp"
#include "matrix/runtime/broadcast.hpp"
#include "matrix/runtime/channel.hpp"
#include "matrix/runtime/watch.hpp"
#include "morvane_ffi/room_records.hpp"

namespace morvane_sdk_ffi::client::room_list {

inline constexpr std::string_view kRoomListJob = "room-list-cache-fill";
inline constexpr std::chrono::milliseconds kBatchWindow{150};

using RoomCache = std::map<std::string, morvane_ffi::RoomInfo>;

struct RoomListJobInputs {
  std::shared_ptr<matrix::Client> client;
  std::shared_ptr<SendHandler> handler;
  std::shared_ptr<sync::DmCounterparts> dm_counterparts;
  std::shared_ptr<backfill::BackfillPreviews> backfill_previews;
  std::shared_ptr<backfill::AppCacheSlot> app_cache;
  // True, or its sender gone, ends the job.
  matrix::Watch<bool>::Receiver stop;
  // Single rooms to rebuild (their call summary changed).
  matrix::Channel<std::string> refresh_queue;
  // Taken when the sync starts, so nothing between start and the first wait
  // is missed.
  matrix::Broadcast<matrix::RoomInfoNotableUpdate>::Receiver notices;
  std::optional<matrix::Broadcast<matrix::RoomEventCacheUpdate>::Receiver> cache_updates;
  // Set when the packs may have changed; read and cleared by each batch.
  std::shared_ptr<std::atomic<bool>> image_packs_dirty;
  // Rebuilds and stores the image packs. Empty while the program has no
  // image-pack support: the job then neither rebuilds nor reports packs.
  std::function<asio::awaitable<void>()> rebuild_image_packs;
};

asio::awaitable<void> room_list_job(RoomListJobInputs inputs);

// The inputs of one sync start; subscribes to the client's change streams
// now. Image packs stay out until the program supports them.
RoomListJobInputs room_list_job_inputs(std::shared_ptr<matrix::Client> client, std::shared_ptr<SendHandler> handler,
                                       std::shared_ptr<sync::DmCounterparts> dm_counterparts,
                                       std::shared_ptr<backfill::BackfillPreviews> backfill_previews,
                                       std::shared_ptr<backfill::AppCacheSlot> app_cache,
                                       matrix::Watch<bool>::Receiver stop, matrix::Channel<std::string> refresh_queue,
                                       std::shared_ptr<std::atomic<bool>> image_packs_dirty);

// Copies the records, merges the backfilled previews, sorts them and hands
// them to the application.
void emit_snapshot(const RoomCache& room_cache, backfill::BackfillPreviews& backfill_previews, SendHandler& handler);

}  // namespace morvane_sdk_ffi::client::room_list
