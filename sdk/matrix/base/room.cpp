#include "matrix/base/room.hpp"

#include <functional>

namespace matrix {
namespace {

std::optional<std::string> string_at(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Room::Room(std::string room_id) : room_id_(std::move(room_id)) { info_.room_id = room_id_; }

RoomInfo Room::info() const {
  std::lock_guard lock(mutex_);
  return info_;
}

RoomState Room::state() const {
  std::lock_guard lock(mutex_);
  return info_.state;
}

std::optional<nlohmann::json> Room::state_event(const std::string& type, const std::string& state_key) const {
  std::lock_guard lock(mutex_);
  auto it = state_.find({type, state_key});
  if (it == state_.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, nlohmann::json> Room::state_events(const std::string& type) const {
  std::lock_guard lock(mutex_);
  std::map<std::string, nlohmann::json> out;
  for (auto it = state_.lower_bound({type, std::string()}); it != state_.end() && it->first.first == type; ++it)
    out.emplace(it->first.second, it->second);
  return out;
}

std::optional<RoomMember> Room::member(const std::string& user_id) const {
  std::lock_guard lock(mutex_);
  auto it = members_.find(user_id);
  if (it == members_.end()) return std::nullopt;
  return it->second;
}

std::vector<RoomMember> Room::joined_members() const {
  std::lock_guard lock(mutex_);
  std::vector<RoomMember> out;
  for (const auto& [id, m] : members_)
    if (m.membership == "join") out.push_back(m);
  return out;
}

void Room::update_info(const std::function<void(RoomInfo&)>& change) {
  std::lock_guard lock(mutex_);
  change(info_);
}

void Room::apply_state_event(const nlohmann::json& event) {
  auto type = string_at(event, "type");
  auto state_key = string_at(event, "state_key");
  if (!type || !state_key) return;
  std::lock_guard lock(mutex_);
  state_[{*type, *state_key}] = event;
  if (*type != "m.room.member") return;
  const nlohmann::json content = event.is_object() && event.contains("content") ? event["content"] : nlohmann::json();
  RoomMember member;
  member.user_id = *state_key;
  member.membership = string_at(content, "membership").value_or("leave");
  member.display_name = string_at(content, "displayname");
  member.avatar_url = string_at(content, "avatar_url");
  members_[*state_key] = std::move(member);
}

void Room::clear_state() {
  std::lock_guard lock(mutex_);
  state_.clear();
  members_.clear();
}

}  // namespace matrix
