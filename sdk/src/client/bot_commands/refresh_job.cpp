#include "client/bot_commands/refresh_job.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "client/bot_commands/refresh_debouncer.hpp"
#include "client/bot_commands/room_refresh.hpp"
#include "matrix/api/room_id.hpp"

namespace morvane_sdk_ffi::client::bot_commands {

namespace {

namespace records = ::morvane_sdk_ffi::bot_commands;

bool is_redacted(const nlohmann::json& raw) {
  if (!raw.is_object()) return false;
  auto unsigned_ = raw.find("unsigned");
  return unsigned_ != raw.end() && unsigned_->is_object() && unsigned_->contains("redacted_because");
}

asio::awaitable<void> wait_until(records::RefreshDebouncer::Clock::time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

bool room_wants_refresh(const std::string& room_id, BotCommandCache& cache, ActiveRooms& active_rooms) {
  {
    std::lock_guard lock(cache.mutex);
    if (cache.rooms.contains(room_id)) return true;
  }
  std::lock_guard lock(active_rooms.mutex);
  return std::find(active_rooms.rooms.begin(), active_rooms.rooms.end(), room_id) != active_rooms.rooms.end();
}

asio::awaitable<void> run_refresh_job(RefreshJobInputs in) {
  using namespace asio::experimental::awaitable_operators;
  using Clock = records::RefreshDebouncer::Clock;
  records::RefreshDebouncer debouncer(in.delay);
  for (;;) {
    const auto deadline = debouncer.next_deadline().value_or(Clock::now() + in.idle);
    auto outcome = co_await (in.stop.changed() || in.queue.receive() || wait_until(deadline));
    if (outcome.index() == 0) {
      const auto& value = std::get<0>(outcome);
      // A signal without senders stops the job as true does.
      const bool end = !value || *value;
      if (end) break;
      continue;
    }
    if (outcome.index() == 1) {
      auto& room = std::get<1>(outcome);
      if (!room) break;  // the queue was closed
      debouncer.note(*room, Clock::now());
      continue;
    }
    for (const auto& room_id : debouncer.take_due(Clock::now())) {
      if (!matrix::parse_room_id(room_id).ok()) continue;
      if (!room_wants_refresh(room_id, *in.cache, *in.active_rooms)) continue;
      // The state may have changed since it was cached: read it again.
      room_list::invalidate_room_state_cache(*in.state_cache, room_id);
      co_await refresh_room_bot_commands(room_id, in.client, in.state_cache, in.cache, in.holder, in.ctx);
    }
  }
  in.queue.close();
}

std::vector<matrix::EventHandlerHandle> register_refresh_handlers(matrix::Client& client,
                                                                  matrix::Channel<std::string> queue,
                                                                  std::shared_ptr<BotCommandCache> cache) {
  std::vector<matrix::EventHandlerHandle> handles;
  for (auto type : {records::kStableEventType, records::kUnstableEventType}) {
    // The event itself is read by the refresh; a closed queue drops the room.
    handles.push_back(client.event_handlers().add_state_handler(
        std::string(type), [queue](const matrix::RoomStateEvent& event) mutable { (void)queue.send(event.room_id); }));
  }
  handles.push_back(client.event_handlers().add_state_handler(
      "m.room.member", [queue, cache](const matrix::RoomStateEvent& event) mutable {
        if (is_redacted(event.raw)) return;
        auto membership = event.membership();
        if (!membership) return;
        bool needs = false;
        {
          std::lock_guard lock(cache->mutex);
          auto it = cache->rooms.find(event.room_id);
          if (it != cache->rooms.end())
            needs = records::member_event_needs_refresh(it->second, event.state_key, *membership,
                                                        event.prev_membership());
        }
        if (needs) (void)queue.send(event.room_id);
      }));
  return handles;
}

}  // namespace morvane_sdk_ffi::client::bot_commands
