#include "matrix/client/sticky_events.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace matrix {

namespace {

std::optional<std::uint64_t> non_negative(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::uint64_t wall_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

std::optional<std::uint64_t> sticky_duration_ms(const nlohmann::json& raw) {
  if (!raw.is_object()) return std::nullopt;
  for (const char* name : {"sticky", "msc4354_sticky"}) {
    auto it = raw.find(name);
    if (it == raw.end() || !it->is_object()) continue;
    auto duration = it->find("duration_ms");
    if (duration == it->end()) continue;
    if (auto ms = non_negative(*duration)) return ms;
  }
  return std::nullopt;
}

std::optional<std::string> content_sticky_key(const nlohmann::json& raw) {
  if (!raw.is_object()) return std::nullopt;
  auto content = raw.find("content");
  if (content == raw.end() || !content->is_object()) return std::nullopt;
  auto key = content->find("sticky_key");
  if (key == content->end()) key = content->find("msc4354_sticky_key");
  if (key == content->end() || !key->is_string()) return std::nullopt;
  return key->get<std::string>();
}

StickyEventStore::StickyEventStore(std::vector<std::string> types) : types_(std::move(types)) {}

std::shared_ptr<StickyEventStore> StickyEventStore::for_user(const std::string& own_user_id,
                                                             const std::vector<std::string>& types) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::shared_ptr<StickyEventStore>> registry;
  std::lock_guard lock(registry_mutex);
  auto& store = registry[own_user_id];
  if (!store) store = std::make_shared<StickyEventStore>(types);
  return store;
}

std::vector<EventHandlerHandle> StickyEventStore::attach(EventHandlerRegistry& handlers) {
  std::vector<EventHandlerHandle> handles;
  // The store outlives every registration: it lives for the process.
  for (const auto& type : types_) {
    handles.push_back(handlers.add_timeline_handler(type, false, [this](const RoomTimelineEvent& event) {
      ingest(event.room_id, event.raw, wall_ms());
    }));
  }
  return handles;
}

void StickyEventStore::ingest(const std::string& room_id, const nlohmann::json& raw, std::uint64_t received_ms,
                              bool decrypted, std::optional<std::string> sender_device) {
  if (!raw.is_object()) return;
  auto type = raw.find("type");
  auto sender = raw.find("sender");
  auto event_id = raw.find("event_id");
  if (type == raw.end() || !type->is_string() || sender == raw.end() || !sender->is_string() ||
      event_id == raw.end() || !event_id->is_string())
    return;
  const auto& type_text = type->get_ref<const std::string&>();
  if (std::find(types_.begin(), types_.end(), type_text) == types_.end()) return;
  auto duration = sticky_duration_ms(raw);
  auto key = content_sticky_key(raw);
  if (!duration || !key) return;
  std::uint64_t start = received_ms;
  if (auto ts = raw.find("origin_server_ts"); ts != raw.end()) {
    if (auto origin = non_negative(*ts)) start = std::min(*origin, received_ms);
  }
  const auto span = std::min(*duration, kMaxStickyDurationMs);

  StickyEvent event;
  event.event_id = event_id->get<std::string>();
  event.event_type = type_text;
  event.sender = sender->get<std::string>();
  event.sticky_key = *key;
  event.raw = raw;
  event.decrypted = decrypted;
  event.sender_device = std::move(sender_device);
  event.expires_at_ms = start + span;

  std::optional<Broadcast<std::uint64_t>> changes;
  std::uint64_t version = 0;
  {
    std::lock_guard lock(mutex_);
    auto& room = rooms_[room_id];
    // Spans that ended are of no use to anyone: keep the map small.
    std::erase_if(room.events, [&](const auto& held) { return held.second.expires_at_ms <= received_ms; });
    Key k{event.event_type, event.sender, event.sticky_key};
    auto held = room.events.find(k);
    // An older event arriving late (a back-filled page) does not replace a newer one.
    if (held != room.events.end() && held->second.event_id != event.event_id &&
        held->second.expires_at_ms > event.expires_at_ms)
      return;
    room.events[k] = std::move(event);
    version = ++room.version;
    changes = room.changes;
  }
  if (changes) changes->send(version);
}

std::vector<StickyEvent> StickyEventStore::live_events(const std::string& room_id, std::uint64_t now_ms) const {
  std::vector<StickyEvent> out;
  std::lock_guard lock(mutex_);
  auto room = rooms_.find(room_id);
  if (room == rooms_.end()) return out;
  for (const auto& [key, event] : room->second.events)
    if (event.expires_at_ms > now_ms) out.push_back(event);
  return out;
}

Broadcast<std::uint64_t>::Receiver StickyEventStore::subscribe(const std::string& room_id) {
  std::lock_guard lock(mutex_);
  auto& room = rooms_[room_id];
  if (!room.changes) {
    room.changes.emplace(64);
    if (closed_) room.changes->close();
  }
  return room.changes->subscribe();
}

void StickyEventStore::close() {
  std::vector<Broadcast<std::uint64_t>> to_close;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& [id, room] : rooms_)
      if (room.changes) to_close.push_back(*room.changes);
  }
  for (auto& changes : to_close) changes.close();
}

}  // namespace matrix
