#include "client/rtc/signaling.hpp"

namespace morvane_sdk_ffi::client::rtc::signaling {

namespace {

using nlohmann::json;

std::optional<std::int64_t> level_of(const json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

bool is_call_room(const matrix::Room& room) {
  auto create = room.get_state_event("m.room.create", "");
  if (!create.ok() || !*create) return false;
  const auto& event = **create;
  if (event.form != matrix::StateEventForm::Full) return false;
  const auto content = event.content();
  auto type = content.find("type");
  return type != content.end() && type->is_string() && type->get<std::string>() == "org.matrix.msc3417.call";
}

std::optional<SlotContent> read_slot(const matrix::Room& room) {
  for (const char* key : {kCallSlotId, "m.call#ROOM"}) {
    auto event = room.get_state_event(kSlotEventType, key);
    if (!event.ok() || !*event) continue;
    if ((*event)->form == matrix::StateEventForm::Stripped) continue;
    return read_slot_content((*event)->content());
  }
  return std::nullopt;
}

bool may_notify_room(const matrix::Room& room, const std::string& user_id) {
  auto event = room.get_state_event("m.room.power_levels", "");
  if (!event.ok() || !*event) return false;
  const auto content = (*event)->content();
  std::int64_t needed = 50;
  if (auto notifications = content.find("notifications");
      notifications != content.end() && notifications->is_object()) {
    if (auto r = notifications->find("room"); r != notifications->end())
      if (auto level = level_of(*r)) needed = *level;
  }
  std::int64_t level = 0;
  if (auto d = content.find("users_default"); d != content.end())
    if (auto l = level_of(*d)) level = *l;
  if (auto users = content.find("users"); users != content.end() && users->is_object()) {
    if (auto u = users->find(user_id); u != users->end())
      if (auto l = level_of(*u)) level = *l;
  }
  return level >= needed;
}

}  // namespace morvane_sdk_ffi::client::rtc::signaling
