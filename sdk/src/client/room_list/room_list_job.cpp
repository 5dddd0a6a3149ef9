#include "client/room_list/room_list_job.hpp"

#include <deque>
#include <mutex>
#include <random>
#include <set>
#include <variant>
#include <vector>

#include <asio/this_coro.hpp>

#include "client/room_info_order.hpp"
#include "client/room_list/account_json_reads.hpp"
#include "client/room_list/invite_knock_records.hpp"
#include "client/room_list/room_list_fingerprint.hpp"
#include "client/room_list/room_record_builder.hpp"
#include "matrix/base/room_updates.hpp"
#include "matrix/runtime/spawn.hpp"
#include "matrix/runtime/time.hpp"

namespace morvane_sdk_ffi::client::room_list {

namespace {

using Notice = matrix::RoomInfoNotableUpdate;

// What the four wake-up sources brought, moved here by one small forwarding
// task each. The job checks it without waiting and sleeps on `bell` only
// when it is empty, so no source's item is ever taken and then dropped by a
// wait on several sources at once.
struct Inbox {
  std::mutex mutex;
  bool stop = false;
  std::deque<std::string> refresh;
  std::deque<std::string> cache_rooms;
  // None stands for notices lost.
  std::deque<std::optional<Notice>> notices;
  bool notices_closed = false;
  matrix::Watch<int> bell{0};

  void ring() { bell.set(0); }
};

asio::awaitable<void> forward_stop(matrix::Watch<bool>::Receiver stop, std::shared_ptr<Inbox> inbox) {
  for (;;) {
    auto next = co_await stop.changed();
    const bool ended = !next || *next;
    if (!ended) continue;
    {
      std::lock_guard lock(inbox->mutex);
      inbox->stop = true;
    }
    inbox->ring();
    break;
  }
}

asio::awaitable<void> forward_refresh(matrix::Channel<std::string> queue, std::shared_ptr<Inbox> inbox) {
  for (;;) {
    auto room = co_await queue.receive();
    if (!room) break;  // every sender gone: the source stays quiet
    {
      std::lock_guard lock(inbox->mutex);
      inbox->refresh.push_back(std::move(*room));
    }
    inbox->ring();
  }
}

asio::awaitable<void> forward_cache_updates(matrix::Broadcast<matrix::RoomEventCacheUpdate>::Receiver updates,
                                            std::shared_ptr<Inbox> inbox) {
  for (;;) {
    auto item = co_await updates.receive();
    if (!item) break;
    // Lost updates are not caught up on.
    if (item->index() != 0) continue;
    {
      std::lock_guard lock(inbox->mutex);
      inbox->cache_rooms.push_back(std::get<0>(std::move(*item)).room_id);
    }
    inbox->ring();
  }
}

asio::awaitable<void> forward_notices(matrix::Broadcast<Notice>::Receiver notices, std::shared_ptr<Inbox> inbox) {
  for (;;) {
    auto item = co_await notices.receive();
    const bool closed = !item;
    {
      std::lock_guard lock(inbox->mutex);
      if (closed) {
        inbox->notices_closed = true;
      } else if (item->index() == 0) {
        inbox->notices.push_back(std::get<0>(std::move(*item)));
      } else {
        inbox->notices.push_back(std::nullopt);
      }
    }
    inbox->ring();
    if (closed) break;
  }
}

struct Stop {};
struct Refresh {
  std::string room_id;
};
struct CacheUpdate {
  std::string room_id;
};
struct Batch {
  std::optional<Notice> first;  // none: notices were lost
};
struct Ended {};
using Wake = std::variant<std::monostate, Stop, Refresh, CacheUpdate, Batch, Ended>;

// One item from the first source that has one, starting at `start` and going
// round in a fixed order; nothing when all are empty.
Wake take_one(Inbox& inbox, unsigned start) {
  std::lock_guard lock(inbox.mutex);
  for (unsigned i = 0; i < 4; ++i) {
    switch ((start + i) % 4) {
      case 0:
        if (inbox.stop) return Stop{};
        break;
      case 1:
        if (!inbox.refresh.empty()) {
          Refresh r{std::move(inbox.refresh.front())};
          inbox.refresh.pop_front();
          return r;
        }
        break;
      case 2:
        if (!inbox.cache_rooms.empty()) {
          CacheUpdate u{std::move(inbox.cache_rooms.front())};
          inbox.cache_rooms.pop_front();
          return u;
        }
        break;
      default:
        if (!inbox.notices.empty()) {
          Batch b{std::move(inbox.notices.front())};
          inbox.notices.pop_front();
          return b;
        }
        if (inbox.notices_closed) return Ended{};
        break;
    }
  }
  return std::monostate{};
}

template <class F>
void deliver(SendHandler& handler, F&& call) {
  std::lock_guard lock(handler.mutex);
  if (handler.bridge) call(*handler.bridge);
}

bool is_joined(const std::shared_ptr<matrix::Room>& room) {
  return room && room->state() == matrix::RoomState::Joined;
}

class RoomListJob {
 public:
  explicit RoomListJob(RoomListJobInputs in) : in_(std::move(in)) {}

  asio::awaitable<void> run() {
    co_await initial_pass_();
    auto inbox = std::make_shared<Inbox>();
    auto executor = co_await asio::this_coro::executor;
    // The forwarders end with the job, whichever way it ends.
    std::vector<matrix::ScopedJob<void>> forwarders;
    forwarders.emplace_back(matrix::spawn(executor, forward_stop(in_.stop, inbox)));
    forwarders.emplace_back(matrix::spawn(executor, forward_refresh(in_.refresh_queue, inbox)));
    if (in_.cache_updates) forwarders.emplace_back(matrix::spawn(executor, forward_cache_updates(*in_.cache_updates, inbox)));
    forwarders.emplace_back(matrix::spawn(executor, forward_notices(in_.notices, inbox)));

    std::minstd_rand pick(std::random_device{}());
    for (;;) {
      // Subscribed before looking, so a ring in between is not missed.
      auto bell = inbox->bell.subscribe();
      auto wake = take_one(*inbox, static_cast<unsigned>(pick() % 4));
      if (std::holds_alternative<std::monostate>(wake)) {
        co_await bell.changed();
        continue;
      }
      if (std::holds_alternative<Stop>(wake) || std::holds_alternative<Ended>(wake)) break;
      if (auto* refresh = std::get_if<Refresh>(&wake)) {
        co_await refresh_one_(refresh->room_id);
      } else if (auto* update = std::get_if<CacheUpdate>(&wake)) {
        // Cached events matter here only for the pinned-event summaries.
        auto it = room_cache_.find(update->room_id);
        if (it != room_cache_.end() && !it->second.pinned_events.empty()) co_await refresh_one_(update->room_id);
      } else if (auto* batch = std::get_if<Batch>(&wake)) {
        co_await batch_(*inbox, std::move(batch->first));
      }
    }
  }

 private:
  asio::awaitable<void> initial_pass_() {
    for (const auto& room : in_.client->joined_rooms()) {
      if (!room) continue;
      auto record = co_await build_room_info(in_.client, room, in_.app_cache);
      if (record) room_cache_.insert_or_assign(room->room_id(), std::move(*record));
    }
    sync::refresh_dm_counterparts(*in_.dm_counterparts, room_cache_);
    // Sent unchecked; the fingerprint stays empty, so the first check after
    // this sends the list once more.
    emit_snapshot(room_cache_, *in_.backfill_previews, *in_.handler);
    co_await deliver_invites_and_knocks_();
    last_prefs_json_ = account::read_prefs_json(*in_.client);
    deliver(*in_.handler, [&](auto& b) { b.on_account_prefs_updated(last_prefs_json_); });
    last_media_preview_json_ = account::read_media_preview_config_json(*in_.client);
    deliver(*in_.handler, [&](auto& b) { b.on_media_preview_config_updated(last_media_preview_json_); });
    if (in_.rebuild_image_packs) {
      if (in_.image_packs_dirty) in_.image_packs_dirty->store(false);
      co_await in_.rebuild_image_packs();
      deliver(*in_.handler, [](auto& b) { b.on_image_packs_updated(); });
    }
  }

  asio::awaitable<void> deliver_invites_and_knocks_() {
    auto invites = co_await build_invite_infos(in_.client);
    deliver(*in_.handler, [&](auto& b) { b.on_invites_updated(invites); });
    auto knocks = co_await build_knocked_room_infos(in_.client);
    deliver(*in_.handler, [&](auto& b) { b.on_my_knocks_updated(knocks); });
  }

  asio::awaitable<void> refresh_one_(std::string room_id) {
    auto room = in_.client->get_room(room_id);
    if (is_joined(room)) {
      auto record = co_await build_room_info(in_.client, room, in_.app_cache);
      // A refresh adds or replaces, never removes: batches decide removals.
      if (record) room_cache_.insert_or_assign(room_id, std::move(*record));
    }
    change_check_();
  }

  asio::awaitable<void> batch_(Inbox& inbox, std::optional<Notice> first) {
    std::set<std::string> pending;
    std::uint32_t reasons = 0;
    bool full_pass = false;
    auto take = [&](std::optional<Notice> notice) {
      if (notice) {
        pending.insert(std::move(notice->room_id));
        reasons |= notice->reasons;
      } else {
        reasons = matrix::kRoomUpdateAllReasons;
        full_pass = true;
      }
    };
    take(std::move(first));
    // A burst of notices becomes one pass and at most one list.
    co_await matrix::sleep_for(kBatchWindow);
    {
      std::lock_guard lock(inbox.mutex);
      while (!inbox.notices.empty()) {
        take(std::move(inbox.notices.front()));
        inbox.notices.pop_front();
      }
    }
    if (full_pass) {
      pending.clear();
      for (const auto& room : in_.client->joined_rooms()) {
        if (room) pending.insert(room->room_id());
      }
      std::erase_if(room_cache_, [&](const auto& entry) { return !pending.contains(entry.first); });
    }
    // A successor's notice also rebuilds the room it replaced, whose record
    // shows whether the successor is joined.
    std::vector<std::string> predecessors;
    for (const auto& id : pending) {
      auto room = in_.client->get_room(id);
      if (!room) continue;
      auto info = room->info();
      if (info.predecessor && !info.predecessor->room_id.empty()) predecessors.push_back(info.predecessor->room_id);
    }
    pending.insert(predecessors.begin(), predecessors.end());

    for (const auto& id : pending) {
      auto room = in_.client->get_room(id);
      std::optional<morvane_ffi::RoomInfo> record;
      if (is_joined(room)) record = co_await build_room_info(in_.client, room, in_.app_cache);
      // Left rooms, and replaced rooms the list no longer shows, go.
      if (record) {
        room_cache_.insert_or_assign(id, std::move(*record));
      } else {
        room_cache_.erase(id);
      }
    }
    change_check_();
    co_await deliver_invites_and_knocks_();

    if (in_.rebuild_image_packs) {
      const bool dirty = in_.image_packs_dirty && in_.image_packs_dirty->exchange(false);
      if ((reasons & matrix::kRoomUpdateMembership) != 0 || dirty) {
        co_await in_.rebuild_image_packs();
        deliver(*in_.handler, [](auto& b) { b.on_image_packs_updated(); });
      }
    }
    auto prefs = account::read_prefs_json(*in_.client);
    if (prefs != last_prefs_json_) {
      last_prefs_json_ = std::move(prefs);
      deliver(*in_.handler, [&](auto& b) { b.on_account_prefs_updated(last_prefs_json_); });
    }
    auto media = account::read_media_preview_config_json(*in_.client);
    if (media != last_media_preview_json_) {
      last_media_preview_json_ = std::move(media);
      deliver(*in_.handler, [&](auto& b) { b.on_media_preview_config_updated(last_media_preview_json_); });
    }
  }

  void change_check_() {
    sync::refresh_dm_counterparts(*in_.dm_counterparts, room_cache_);
    std::vector<morvane_ffi::RoomInfo> rooms;
    rooms.reserve(room_cache_.size());
    for (const auto& [id, record] : room_cache_) rooms.push_back(record);
    backfill::apply_backfill_previews(rooms, *in_.backfill_previews);
    auto print = room_list_fingerprint(rooms);
    if (print == last_fingerprint_) return;
    last_fingerprint_ = std::move(print);
    emit_snapshot(room_cache_, *in_.backfill_previews, *in_.handler);
  }

  RoomListJobInputs in_;
  RoomCache room_cache_;
  RoomListFingerprint last_fingerprint_;
  std::string last_prefs_json_;
  std::string last_media_preview_json_;
};

}  // namespace

void emit_snapshot(const RoomCache& room_cache, backfill::BackfillPreviews& backfill_previews, SendHandler& handler) {
  std::vector<morvane_ffi::RoomInfo> rooms;
  rooms.reserve(room_cache.size());
  for (const auto& [id, record] : room_cache) rooms.push_back(record);
  backfill::apply_backfill_previews(rooms, backfill_previews);
  sort_room_infos(rooms);
  deliver(handler, [&](auto& b) { b.on_rooms_updated(rooms); });
}

RoomListJobInputs room_list_job_inputs(std::shared_ptr<matrix::Client> client, std::shared_ptr<SendHandler> handler,
                                       std::shared_ptr<sync::DmCounterparts> dm_counterparts,
                                       std::shared_ptr<backfill::BackfillPreviews> backfill_previews,
                                       std::shared_ptr<backfill::AppCacheSlot> app_cache,
                                       matrix::Watch<bool>::Receiver stop, matrix::Channel<std::string> refresh_queue,
                                       std::shared_ptr<std::atomic<bool>> image_packs_dirty) {
  auto notices = client->base().subscribe_room_info_updates();
  auto cache_updates = client->base().subscribe_event_cache_updates();
  return RoomListJobInputs{std::move(client),
                           std::move(handler),
                           std::move(dm_counterparts),
                           std::move(backfill_previews),
                           std::move(app_cache),
                           std::move(stop),
                           std::move(refresh_queue),
                           std::move(notices),
                           std::move(cache_updates),
                           std::move(image_packs_dirty),
                           {}};
}

asio::awaitable<void> room_list_job(RoomListJobInputs inputs) {
  RoomListJob job(std::move(inputs));
  co_await job.run();
}

}  // namespace morvane_sdk_ffi::client::room_list
