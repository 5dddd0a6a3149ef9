#include "client/rtc/sticky.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include <asio/experimental/awaitable_operators.hpp>

#include "client/logging.hpp"
#include "client/rtc/invites.hpp"
#include "client/rtc/model.hpp"
#include "matrix/api/url.hpp"
#include "matrix/core/log.hpp"
#include "matrix/runtime/spawn.hpp"
#include "matrix/runtime/time.hpp"

namespace morvane_sdk_ffi::client::rtc::sticky {

namespace {

using nlohmann::json;

const std::vector<std::string>& call_types() {
  static const std::vector<std::string> types = {kMemberEventType, kNotificationEventType, kDeclineEventType};
  return types;
}

bool is_call_type(const std::string& type) {
  const auto& types = call_types();
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Parses of earlier listings, so an unchanged event is parsed once.
struct Cached {
  std::string event_id;
  std::optional<StickyEntry> entry;
  std::uint64_t expires_at = 0;
};
using StoreKey = std::tuple<std::string, std::string, std::string>;  // type, sticky key, sender
using EntryCache = std::map<StoreKey, Cached>;

struct Caches {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, EntryCache> by_room;
  ParseCounts counts;
};

Caches& caches() {
  static Caches c;
  return c;
}

}  // namespace

bool StickyEntry::is_withdrawal() const {
  if (!content.is_object()) return false;
  for (const auto& [name, value] : content.items())
    if (name != "sticky_key" && name != "msc4354_sticky_key") return false;
  return true;
}

std::shared_ptr<matrix::StickyEventStore> store_for(const std::string& own_user_id) {
  return matrix::StickyEventStore::for_user(own_user_id, call_types());
}

std::optional<StickyEntry> entry_from(const matrix::StickyEvent& event) {
  const auto& raw = event.raw;
  if (!raw.is_object()) return std::nullopt;
  auto type = raw.find("type");
  if (type == raw.end() || !type->is_string() || !is_call_type(type->get<std::string>())) return std::nullopt;
  auto content = raw.find("content");
  if (content == raw.end()) return std::nullopt;
  auto key = sticky_key_of(*content);
  if (!key) return std::nullopt;
  auto ts = raw.find("origin_server_ts");
  auto origin = ts == raw.end() ? std::nullopt : json_u64(*ts);
  auto event_id = raw.find("event_id");
  auto sender = raw.find("sender");
  if (!origin || event_id == raw.end() || !event_id->is_string() || sender == raw.end() || !sender->is_string())
    return std::nullopt;
  StickyEntry out;
  out.event_id = event_id->get<std::string>();
  out.sender = sender->get<std::string>();
  out.event_type = type->get<std::string>();
  out.sticky_key = std::move(*key);
  out.sender_device = event.decrypted ? event.sender_device : std::nullopt;
  out.content = *content;
  out.origin_ts = std::min(*origin, event.expires_at_ms);
  out.duration_ms = event.expires_at_ms - out.origin_ts;
  out.encrypted = event.decrypted;
  return out;
}

std::vector<StickyEntry> live_entries_from(const std::string& own_user_id, const std::string& room_id,
                                           const std::vector<matrix::StickyEvent>& events) {
  std::vector<StickyEntry> out;
  auto& c = caches();
  std::lock_guard lock(c.mutex);
  const std::pair<std::string, std::string> room_key{own_user_id, room_id};
  auto old_cache = std::move(c.by_room[room_key]);
  EntryCache fresh;
  for (const auto& event : events) {
    if (!is_call_type(event.event_type)) continue;
    StoreKey key{event.event_type, event.sticky_key, event.sender};
    std::optional<StickyEntry> entry;
    auto held = old_cache.extract(key);
    if (!held.empty() && held.mapped().event_id == event.event_id && held.mapped().expires_at == event.expires_at_ms) {
      entry = std::move(held.mapped().entry);
      ++c.counts.reused;
    } else {
      entry = entry_from(event);
      ++c.counts.parsed;
    }
    if (entry) out.push_back(*entry);
    fresh[key] = Cached{event.event_id, std::move(entry), event.expires_at_ms};
  }
  if (fresh.empty())
    c.by_room.erase(room_key);
  else
    c.by_room[room_key] = std::move(fresh);
  return out;
}

std::vector<StickyEntry> live_entries(const matrix::Room& room) {
  const auto own = room.own_user_id();
  // Read outside the cache's lock.
  auto events = store_for(own)->live_events(room.room_id(), now_ms());
  return live_entries_from(own, room.room_id(), events);
}

ParseCounts parse_counts() {
  auto& c = caches();
  std::lock_guard lock(c.mutex);
  return c.counts;
}

bool has_cache_record(const std::string& own_user_id, const std::string& room_id) {
  auto& c = caches();
  std::lock_guard lock(c.mutex);
  return c.by_room.contains({own_user_id, room_id});
}

std::chrono::nanoseconds clamp_sticky(std::chrono::nanoseconds duration) {
  return std::clamp<std::chrono::nanoseconds>(duration, std::chrono::milliseconds(1), std::chrono::seconds(3600));
}

std::uint64_t ms_since_epoch(std::chrono::system_clock::time_point at) {
  const auto since = at.time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint64_t now_ms() { return ms_since_epoch(std::chrono::system_clock::now()); }

std::chrono::steady_clock::duration PassGate::delay(std::chrono::steady_clock::time_point now) const {
  if (!last_pass) return std::chrono::steady_clock::duration::zero();
  const auto elapsed = now > *last_pass ? now - *last_pass : std::chrono::steady_clock::duration::zero();
  if (elapsed >= min_gap) return std::chrono::steady_clock::duration::zero();
  return min_gap - elapsed;
}

std::set<std::string> ignored_users(matrix::Client& client) {
  std::set<std::string> out;
  auto data = client.base().get_account_data(matrix::kIgnoredUserListType);
  if (!data.ok() || !*data) return out;
  auto users = (*data)->find("ignored_users");
  if (users == (*data)->end() || !users->is_object()) return out;
  for (const auto& [user, value] : users->items()) out.insert(user);
  return out;
}

asio::awaitable<StickySendResult> send_sticky(std::shared_ptr<matrix::Client> client, std::string room_id,
                                              std::string event_type, json content,
                                              std::chrono::nanoseconds duration) {
  StickySendResult out;
  auto versions = co_await client->api().versions();
  const bool supported = versions.ok() && versions->has_unstable_feature(matrix::kStickyEventsFeature);
  if (!supported) {
    out.error = StickySendError{"the homeserver does not support sticky events", true};
    co_return out;
  }
  const auto ms = std::min<std::int64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clamp_sticky(duration)).count(), 3'600'000);
  const auto txn = client->api().new_txn_id();
  const auto path = matrix::make_path({"_matrix", "client", "v3", "rooms", room_id, "send", event_type, txn});
  matrix::QueryParams query;
  query.emplace_back(matrix::kStickyDurationParam, std::to_string(ms));
  auto answer = co_await client->api().request_json("PUT", path, std::move(query), std::move(content));
  if (answer.ok()) {
    auto id = answer->find("event_id");
    if (id != answer->end() && id->is_string()) {
      out.event_id = id->get<std::string>();
      co_return out;
    }
    out.error = StickySendError{"send sticky " + event_type + ": the answer carries no event_id", false};
    co_return out;
  }
  const auto& error = answer.error();
  const bool refused = error.is("M_FORBIDDEN") || error.is("M_UNRECOGNIZED");
  out.error = StickySendError{"send sticky " + event_type + ": " + error.full_text(), refused};
  co_return out;
}

asio::awaitable<void> watch_room_invites(std::shared_ptr<matrix::Client> client, std::shared_ptr<matrix::Room> room) {
  using namespace asio::experimental::awaitable_operators;
  auto changes = store_for(room->own_user_id())->subscribe(room->room_id());
  auto ignored = client->base().subscribe_ignored_users();
  bool ignored_open = true;
  PassGate gate;
  gate.last_pass = std::chrono::steady_clock::now();
  invites::notify_active(*client, *room);
  for (;;) {
    bool sticky_closed = false;
    if (ignored_open) {
      auto woke = co_await (changes.receive() || ignored.changed());
      if (woke.index() == 0)
        sticky_closed = !std::get<0>(woke).has_value();
      else
        ignored_open = std::get<1>(woke).has_value();
    } else {
      sticky_closed = !(co_await changes.receive()).has_value();
    }
    if (sticky_closed) break;
    const auto wait = gate.delay(std::chrono::steady_clock::now());
    if (wait > std::chrono::steady_clock::duration::zero()) {
      co_await matrix::sleep_for(wait);
      // Changes inside the gap are covered by the pass that follows.
      while (changes.try_receive()) {
      }
    }
    gate.last_pass = std::chrono::steady_clock::now();
    invites::notify_active(*client, *room);
  }
}

asio::awaitable<void> watch_invites(std::shared_ptr<matrix::Client> client) {
  auto updates = client->base().subscribe_room_info_updates();
  std::map<std::string, matrix::ScopedJob<void>> watchers;
  auto executor = co_await asio::this_coro::executor;
  const auto watch_joined = [&] {
    for (auto& room : client->joined_rooms()) {
      if (!room || watchers.contains(room->room_id())) continue;
      watchers.emplace(room->room_id(), matrix::ScopedJob<void>(matrix::spawn(executor, watch_room_invites(client, room))));
    }
  };
  watch_joined();
  for (;;) {
    auto next = co_await updates.receive();
    if (!next) break;
    if (auto lagged = std::get_if<matrix::BroadcastLagged>(&*next)) {
      matrix::log::get(kEngineLogTarget)->debug("rtc: invite watcher lagged by {} room updates", lagged->missed);
      watch_joined();
      continue;
    }
    const auto& update = std::get<0>(*next);
    if (watchers.contains(update.room_id)) continue;
    auto room = client->get_room(update.room_id);
    if (room && room->state() == matrix::RoomState::Joined)
      watchers.emplace(update.room_id, matrix::ScopedJob<void>(matrix::spawn(executor, watch_room_invites(client, room))));
  }
}

}  // namespace morvane_sdk_ffi::client::rtc::sticky
