#include "matrix/base/sync_events.hpp"

namespace matrix {
namespace {

using nlohmann::json;

std::optional<std::string> string_at(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

const json* object_at(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return nullptr;
  return &*it;
}

std::vector<std::string> strings_at(const json& object, const char* key) {
  std::vector<std::string> out;
  if (!object.is_object()) return out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

}  // namespace

std::optional<std::string> RoomStateEvent::membership() const { return string_at(content, "membership"); }

std::optional<std::string> RoomStateEvent::prev_membership() const {
  if (!prev_content) return std::nullopt;
  return string_at(*prev_content, "membership");
}

std::optional<RoomTimelineEvent> read_timeline_event(const std::string& room_id, std::shared_ptr<Room> room,
                                                     const json& raw) {
  auto type = string_at(raw, "type");
  if (!type) return std::nullopt;
  RoomTimelineEvent e;
  e.room_id = room_id;
  e.room = std::move(room);
  e.type = std::move(*type);
  e.event_id = string_at(raw, "event_id").value_or("");
  e.sender = string_at(raw, "sender").value_or("");
  if (auto ts = raw.find("origin_server_ts"); ts != raw.end() && ts->is_number_integer())
    e.origin_server_ts = ts->get<std::int64_t>();
  const json* content = object_at(raw, "content");
  e.content = content ? *content : json::object();
  const json* unsigned_ = object_at(raw, "unsigned");
  e.redacted = unsigned_ && unsigned_->contains("redacted_because");
  e.raw = raw;
  return e;
}

std::optional<RoomStateEvent> read_state_event(const std::string& room_id, std::shared_ptr<Room> room,
                                               const json& raw) {
  auto type = string_at(raw, "type");
  auto state_key = string_at(raw, "state_key");
  if (!type || !state_key) return std::nullopt;
  RoomStateEvent e;
  e.room_id = room_id;
  e.room = std::move(room);
  e.type = std::move(*type);
  e.state_key = std::move(*state_key);
  e.event_id = string_at(raw, "event_id").value_or("");
  e.sender = string_at(raw, "sender").value_or("");
  const json* content = object_at(raw, "content");
  e.content = content ? *content : json::object();
  // Servers put the previous content under unsigned; older ones at the top.
  const json* unsigned_ = object_at(raw, "unsigned");
  const json* prev = unsigned_ ? object_at(*unsigned_, "prev_content") : nullptr;
  if (!prev) prev = object_at(raw, "prev_content");
  if (prev) e.prev_content = *prev;
  e.raw = raw;
  return e;
}

std::optional<VerificationRequestEvent> read_to_device_verification_request(const ToDeviceEvent& event) {
  if (event.type != kVerificationRequestType) return std::nullopt;
  auto txn = string_at(event.content, "transaction_id");
  auto device = string_at(event.content, "from_device");
  if (!txn || !device || event.sender.empty()) return std::nullopt;
  VerificationRequestEvent r;
  r.flow_id = std::move(*txn);
  r.sender = event.sender;
  r.from_device = std::move(*device);
  r.methods = strings_at(event.content, "methods");
  r.raw = event.raw;
  return r;
}

std::optional<VerificationRequestEvent> read_room_verification_request(const RoomTimelineEvent& event,
                                                                       const std::string& own_user_id) {
  if (event.type != "m.room.message" || event.redacted) return std::nullopt;
  if (string_at(event.content, "msgtype") != std::optional<std::string>(kVerificationRequestType)) return std::nullopt;
  auto to = string_at(event.content, "to");
  auto device = string_at(event.content, "from_device");
  if (!to || *to != own_user_id || !device || event.event_id.empty() || event.sender.empty()) return std::nullopt;
  // Our own requests echo back to us; they are not incoming.
  if (event.sender == own_user_id) return std::nullopt;
  VerificationRequestEvent r;
  r.flow_id = event.event_id;
  r.sender = event.sender;
  r.from_device = std::move(*device);
  r.methods = strings_at(event.content, "methods");
  r.room_id = event.room_id;
  r.raw = event.raw;
  return r;
}

}  // namespace matrix
