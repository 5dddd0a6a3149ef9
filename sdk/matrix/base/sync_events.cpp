#include "matrix/base/sync_events.hpp"

#include "matrix/core/json_fields.hpp"

namespace matrix {
namespace {

using nlohmann::json;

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

std::optional<std::string> RoomStateEvent::membership() const { return json_fields::string_member(content, "membership"); }

std::optional<std::string> RoomStateEvent::prev_membership() const {
  if (!prev_content) return std::nullopt;
  return json_fields::string_member(*prev_content, "membership");
}

std::optional<RoomTimelineEvent> read_timeline_event(const std::string& room_id, std::shared_ptr<Room> room,
                                                     const json& raw) {
  auto type = json_fields::string_member(raw, "type");
  if (!type) return std::nullopt;
  RoomTimelineEvent e;
  e.room_id = room_id;
  e.room = std::move(room);
  e.type = std::move(*type);
  e.event_id = json_fields::string_member(raw, "event_id").value_or("");
  e.sender = json_fields::string_member(raw, "sender").value_or("");
  if (auto ts = raw.find("origin_server_ts"); ts != raw.end() && ts->is_number_integer())
    e.origin_server_ts = ts->get<std::int64_t>();
  const json* content = json_fields::object_member(raw, "content");
  e.content = content ? *content : json::object();
  const json* unsigned_ = json_fields::object_member(raw, "unsigned");
  e.redacted = unsigned_ && unsigned_->contains("redacted_because");
  e.raw = raw;
  return e;
}

std::optional<RoomStateEvent> read_state_event(const std::string& room_id, std::shared_ptr<Room> room,
                                               const json& raw) {
  auto type = json_fields::string_member(raw, "type");
  auto state_key = json_fields::string_member(raw, "state_key");
  if (!type || !state_key) return std::nullopt;
  RoomStateEvent e;
  e.room_id = room_id;
  e.room = std::move(room);
  e.type = std::move(*type);
  e.state_key = std::move(*state_key);
  e.event_id = json_fields::string_member(raw, "event_id").value_or("");
  e.sender = json_fields::string_member(raw, "sender").value_or("");
  const json* content = json_fields::object_member(raw, "content");
  e.content = content ? *content : json::object();
  // Servers put the previous content under unsigned; older ones at the top.
  const json* unsigned_ = json_fields::object_member(raw, "unsigned");
  const json* prev = unsigned_ ? json_fields::object_member(*unsigned_, "prev_content") : nullptr;
  if (!prev) prev = json_fields::object_member(raw, "prev_content");
  if (prev) e.prev_content = *prev;
  e.raw = raw;
  return e;
}

std::optional<VerificationRequestEvent> read_to_device_verification_request(const ToDeviceEvent& event) {
  if (event.type != kVerificationRequestType) return std::nullopt;
  auto txn = json_fields::string_member(event.content, "transaction_id");
  auto device = json_fields::string_member(event.content, "from_device");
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
  if (json_fields::string_member(event.content, "msgtype") != std::optional<std::string>(kVerificationRequestType)) return std::nullopt;
  auto to = json_fields::string_member(event.content, "to");
  auto device = json_fields::string_member(event.content, "from_device");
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
