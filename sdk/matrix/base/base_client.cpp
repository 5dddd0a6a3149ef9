#include "matrix/base/base_client.hpp"

#include <algorithm>

namespace matrix {
namespace {

using nlohmann::json;

std::optional<RoomState> room_state_from_membership(const std::string& membership) {
  if (membership == "join") return RoomState::Joined;
  if (membership == "invite") return RoomState::Invited;
  if (membership == "knock") return RoomState::Knocked;
  if (membership == "leave") return RoomState::Left;
  if (membership == "ban") return RoomState::Banned;
  return std::nullopt;
}

template <class T>
bool set_if_given(std::optional<T>& target, const std::optional<T>& value) {
  if (!value || target == value) return false;
  target = value;
  return true;
}

}  // namespace

std::vector<std::string> ignored_users_from(const json& content) {
  std::vector<std::string> out;
  if (!content.is_object()) return out;
  auto it = content.find("ignored_users");
  if (it == content.end() || !it->is_object()) return out;
  for (const auto& [user_id, _] : it->items()) out.push_back(user_id);
  std::sort(out.begin(), out.end());
  return out;
}

BaseClient::BaseClient() : handlers_(EventHandlerRegistry::create()) {}

std::shared_ptr<Room> BaseClient::get_room(const std::string& room_id) const {
  std::lock_guard lock(mutex_);
  auto it = rooms_.find(room_id);
  return it == rooms_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Room>> BaseClient::rooms() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Room>> out;
  for (const auto& id : room_order_) out.push_back(rooms_.at(id));
  return out;
}

std::vector<std::shared_ptr<Room>> BaseClient::joined_rooms() const {
  auto all = rooms();
  std::erase_if(all, [](const std::shared_ptr<Room>& r) { return r->state() != RoomState::Joined; });
  return all;
}

std::optional<json> BaseClient::account_data(const std::string& type) const {
  std::lock_guard lock(mutex_);
  auto it = account_data_.find(type);
  if (it == account_data_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<Room> BaseClient::room_locked_(const std::string& room_id) {
  auto it = rooms_.find(room_id);
  if (it != rooms_.end()) return it->second;
  auto room = std::make_shared<Room>(room_id);
  rooms_.emplace(room_id, room);
  room_order_.push_back(room_id);
  return room;
}

std::optional<std::string> BaseClient::to_device_since() const {
  std::lock_guard lock(mutex_);
  return to_device_since_;
}

void BaseClient::set_to_device_since(std::string since) {
  std::lock_guard lock(mutex_);
  to_device_since_ = std::move(since);
}

void BaseClient::close_streams() {
  room_info_.close();
  cache_updates_.close();
  ignored_users_.close();
}

void BaseClient::process_to_device(const std::vector<ToDeviceEvent>& events) {
  std::lock_guard turn(processing_mutex_);
  for (const auto& event : events) handlers_->dispatch_to_device(event);
}

void BaseClient::process_account_data_(const AccountDataExtension& extension) {
  for (const auto& raw : extension.global) {
    auto type = raw.find("type");
    if (type == raw.end() || !type->is_string()) continue;
    GlobalAccountDataEvent event;
    event.type = type->get<std::string>();
    auto content = raw.find("content");
    event.content = content != raw.end() && content->is_object() ? *content : json::object();
    event.raw = raw;
    {
      std::lock_guard lock(mutex_);
      account_data_[event.type] = event.content;
    }
    if (event.type == kIgnoredUserListType) {
      auto users = ignored_users_from(event.content);
      if (users != ignored_users_.get()) ignored_users_.set(std::move(users));
    }
    handlers_->dispatch_account_data(event);
  }
}

void BaseClient::process_room_(const std::string& room_id, const SlidingSyncRoom& data, bool reset,
                               const std::string& own_user_id) {
  std::shared_ptr<Room> room;
  {
    std::lock_guard lock(mutex_);
    room = room_locked_(room_id);
  }
  std::uint32_t reasons = 0;
  // An initial answer after a reset carries the whole current state again.
  if (reset && data.initial) room->clear_state();

  room->update_info([&](RoomInfo& info) {
    if (data.name) {
      if (info.name != *data.name) reasons |= kRoomUpdateDisplayName;
      info.name = *data.name;
    }
    if (set_if_given(info.bump_stamp, data.bump_stamp)) reasons |= kRoomUpdateRecencyStamp;
    if (set_if_given(info.notification_count, data.notification_count)) reasons |= kRoomUpdateUnreadCounts;
    if (set_if_given(info.highlight_count, data.highlight_count)) reasons |= kRoomUpdateUnreadCounts;
    if (set_if_given(info.joined_count, data.joined_count)) reasons |= kRoomUpdateOther;
    if (set_if_given(info.invited_count, data.invited_count)) reasons |= kRoomUpdateOther;
    if (set_if_given(info.is_dm, data.is_dm)) reasons |= kRoomUpdateOther;
    if (data.prev_batch) info.prev_batch = data.prev_batch;
    if (data.stripped_state && info.state != RoomState::Invited && info.state != RoomState::Knocked) {
      info.state = RoomState::Invited;
      reasons |= kRoomUpdateMembership;
    }
  });
  if (data.stripped_state) {
    // A knock is told apart from an invite by our own stripped member event.
    for (const auto& raw : *data.stripped_state) {
      auto e = read_state_event(room_id, room, raw);
      if (!e || e->type != "m.room.member" || e->state_key != own_user_id) continue;
      auto state = room_state_from_membership(e->membership().value_or(""));
      if (state) room->update_info([&](RoomInfo& info) { info.state = *state; });
    }
  }

  auto apply_state = [&](const json& raw) {
    auto e = read_state_event(room_id, room, raw);
    if (!e) return false;
    room->apply_state_event(raw);
    if (e->type == "m.room.member" && e->state_key == own_user_id) {
      auto state = room_state_from_membership(e->membership().value_or(""));
      room->update_info([&](RoomInfo& info) {
        if (state && info.state != *state) {
          info.state = *state;
          reasons |= kRoomUpdateMembership;
        }
      });
    }
    reasons |= kRoomUpdateOther;
    handlers_->dispatch_state(*e);
    return true;
  };

  for (const auto& raw : data.required_state) apply_state(raw);

  const bool verification_handlers = handlers_->has_room_verification_handlers();
  for (const auto& raw : data.timeline) {
    if (raw.is_object() && raw.contains("state_key")) apply_state(raw);
    auto e = read_timeline_event(room_id, room, raw);
    if (!e) continue;
    handlers_->dispatch_timeline(*e);
    if (verification_handlers && !own_user_id.empty()) {
      if (auto request = read_room_verification_request(*e, own_user_id))
        handlers_->dispatch_room_verification_request(*request);
    }
  }
  if (!data.timeline.empty()) reasons |= kRoomUpdateLatestEvent;

  if (reasons != 0) room_info_.send(RoomInfoNotableUpdate{room_id, reasons});
  if (!data.timeline.empty() || data.limited || (reset && data.initial)) {
    RoomEventCacheUpdate update;
    update.room_id = room_id;
    update.new_timeline_events = data.timeline.size();
    update.limited = data.limited;
    update.reset = reset && data.initial;
    cache_updates_.send(update);
  }
}

void BaseClient::process_response(const SlidingSyncResponse& response, bool reset, const std::string& own_user_id) {
  std::lock_guard turn(processing_mutex_);
  if (response.extensions.account_data) process_account_data_(*response.extensions.account_data);

  for (const auto& [room_id, room] : response.rooms) process_room_(room_id, room, reset, own_user_id);

  if (response.extensions.account_data) {
    for (const auto& [room_id, events] : response.extensions.account_data->rooms) {
      if (events.empty()) continue;
      RoomEventCacheUpdate update;
      update.room_id = room_id;
      update.account_data = true;
      cache_updates_.send(update);
    }
  }

  if (response.extensions.typing) {
    for (const auto& [room_id, raw] : response.extensions.typing->rooms) {
      TypingEvent event;
      event.room_id = room_id;
      {
        std::lock_guard lock(mutex_);
        event.room = room_locked_(room_id);
      }
      const json* content = raw.is_object() && raw.contains("content") ? &raw["content"] : nullptr;
      if (content && content->is_object()) {
        auto ids = content->find("user_ids");
        if (ids != content->end() && ids->is_array())
          for (const auto& id : *ids)
            if (id.is_string()) event.user_ids.push_back(id.get<std::string>());
      }
      handlers_->dispatch_typing(event);
      RoomEventCacheUpdate update;
      update.room_id = room_id;
      update.ephemeral = true;
      cache_updates_.send(update);
    }
  }

  if (response.extensions.receipts) {
    for (const auto& [room_id, raw] : response.extensions.receipts->rooms) {
      (void)raw;
      room_info_.send(RoomInfoNotableUpdate{room_id, kRoomUpdateReadReceipt});
      RoomEventCacheUpdate update;
      update.room_id = room_id;
      update.ephemeral = true;
      cache_updates_.send(update);
    }
  }
}

}  // namespace matrix
