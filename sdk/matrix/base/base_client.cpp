#include "matrix/base/base_client.hpp"

#include <algorithm>
#include <exception>

#include "matrix/core/json_fields.hpp"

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

std::vector<std::shared_ptr<Room>> BaseClient::rooms_in_state(RoomState state) const {
  auto all = rooms();
  std::erase_if(all, [state](const std::shared_ptr<Room>& r) { return !r->is_synced() || r->state() != state; });
  return all;
}

std::vector<std::shared_ptr<Room>> BaseClient::joined_rooms() const { return rooms_in_state(RoomState::Joined); }

std::vector<std::shared_ptr<Room>> BaseClient::invited_rooms() const { return rooms_in_state(RoomState::Invited); }

std::vector<std::shared_ptr<Room>> BaseClient::knocked_rooms() const { return rooms_in_state(RoomState::Knocked); }

std::optional<json> BaseClient::account_data(const std::string& type) const {
  std::lock_guard lock(mutex_);
  auto it = account_data_.find(type);
  if (it == account_data_.end()) return std::nullopt;
  return it->second;
}

Result<std::optional<json>> BaseClient::get_account_data(const std::string& type) const {
  return account_data(type);
}

std::shared_ptr<Room> BaseClient::room_locked_(const std::string& room_id, const std::string& own_user_id) {
  auto it = rooms_.find(room_id);
  if (it != rooms_.end()) return it->second;
  auto room = std::make_shared<Room>(room_id, own_user_id);
  room->set_ignored_users(ignored_users_.get());
  room->set_push_rules(push_rules_);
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
  for (const auto& event : events) {
    handlers_->dispatch_to_device(event);
    // Only as a hint: the machine decides whether the key is any good. A
    // plain one came from the server, not from a device, and is no hint.
    if (!event.sender_curve25519_key || (event.type != "m.room_key" && event.type != "m.forwarded_room_key"))
      continue;
    auto room_id = json_fields::string_member(event.content, "room_id");
    auto session_id = json_fields::string_member(event.content, "session_id");
    if (room_id && session_id) retry_decryption_turn_(*room_id, *session_id);
  }
}

BaseClient::RoomEventDecryption BaseClient::decrypt_(const std::string& room_id, const json& raw) {
  // Server input: a field of an unexpected type must not end the sync.
  try {
    return decryptor_(room_id, raw);
  } catch (const std::exception&) {
    crypto::DecryptionFailure failure;
    failure.cause = crypto::DecryptionFailureCause::Malformed;
    if (const json* content = json_fields::object_member(raw, "content"))
      failure.session_id = json_fields::string_member(*content, "session_id").value_or("");
    failure.message = "the encrypted event could not be read";
    return failure;
  }
}

std::optional<RoomTimelineEvent> BaseClient::receive_timeline_event_(const std::string& room_id,
                                                                     const std::shared_ptr<Room>& room,
                                                                     const json& raw) {
  auto event = read_timeline_event(room_id, room, raw);
  // A redacted event has no ciphertext left.
  if (!event || event->type != "m.room.encrypted" || event->redacted || !decryptor_) return event;
  RoomEventDecryption decryption = decrypt_(room_id, raw);
  if (auto* failure = std::get_if<crypto::DecryptionFailure>(&decryption)) {
    if (UndecryptedEvents::awaits_room_key(failure->cause)) undecrypted_.add(room_id, failure->session_id, raw);
    event->decryption_failure = std::move(*failure);
    return event;
  }
  auto& decrypted = std::get<crypto::DecryptedRoomEvent>(decryption);
  auto plain = read_timeline_event(room_id, room, decrypted.event);
  if (!plain) return event;
  plain->encrypted_raw = raw;
  plain->encryption_info = std::move(decrypted.info);
  return plain;
}

void BaseClient::dispatch_timeline_event_(const RoomTimelineEvent& event, const std::string& own_user_id) {
  handlers_->dispatch_timeline(event);
  if (own_user_id.empty() || !handlers_->has_room_verification_handlers()) return;
  if (auto request = read_room_verification_request(event, own_user_id))
    handlers_->dispatch_room_verification_request(*request);
}

void BaseClient::retry_decryption(const std::string& room_id, const std::string& session_id) {
  std::lock_guard turn(processing_mutex_);
  retry_decryption_turn_(room_id, session_id);
}

// The processing turn is held.
void BaseClient::retry_decryption_turn_(const std::string& room_id, const std::string& session_id) {
  if (!decryptor_) return;
  auto waiting = undecrypted_.take(room_id, session_id);
  if (waiting.empty()) return;
  auto room = get_room(room_id);
  if (!room) return;
  std::uint32_t reasons = 0;
  RoomEventCacheUpdate update;
  update.room_id = room_id;
  for (const auto& raw : waiting) {
    // Still failing for want of a key (a later index came): kept again.
    auto event = receive_timeline_event_(room_id, room, raw);
    if (!event || !event->encryption_info) continue;
    reasons |= room->replace_timeline_event(event->raw);
    update.late_decrypted_event_ids.push_back(event->event_id);
    dispatch_timeline_event_(*event, room->own_user_id());
  }
  notify_(room_id, reasons);
  if (!update.late_decrypted_event_ids.empty()) cache_updates_.send(update);
}

void BaseClient::process_account_data_(const AccountDataExtension& extension) {
  bool direct_changed = false;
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
      if (users != ignored_users_.get()) {
        ignored_users_.set(users);
        for (const auto& room : rooms()) notify_(room->room_id(), room->set_ignored_users(users));
      }
    }
    if (event.type == kDirectType) direct_changed = true;
    if (event.type == kPushRulesEventType) apply_push_rules_(event.content);
    handlers_->dispatch_account_data(event);
  }
  if (direct_changed) apply_direct_targets_();
}

std::vector<std::string> BaseClient::direct_targets_locked_(const std::string& room_id) const {
  std::vector<std::string> out;
  auto it = account_data_.find(kDirectType);
  if (it == account_data_.end() || !it->second.is_object()) return out;
  for (const auto& [target, rooms] : it->second.items()) {
    if (!rooms.is_array()) continue;
    for (const auto& id : rooms)
      if (id.is_string() && id.get_ref<const std::string&>() == room_id) {
        out.push_back(target);
        break;
      }
  }
  std::sort(out.begin(), out.end());
  return out;
}

void BaseClient::apply_direct_targets_() {
  std::vector<std::pair<std::shared_ptr<Room>, std::vector<std::string>>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, room] : rooms_) targets.emplace_back(room, direct_targets_locked_(id));
  }
  for (auto& [room, list] : targets) notify_(room->room_id(), room->set_direct_targets(std::move(list)));
}

void BaseClient::notify_(const std::string& room_id, std::uint32_t reasons) {
  if (reasons != 0) room_info_.send(RoomInfoNotableUpdate{room_id, reasons});
}

void BaseClient::process_room_(const std::string& room_id, const SlidingSyncRoom& data, bool reset,
                               const std::string& own_user_id) {
  std::shared_ptr<Room> room;
  std::vector<std::string> direct_targets;
  {
    std::lock_guard lock(mutex_);
    room = room_locked_(room_id, own_user_id);
    direct_targets = direct_targets_locked_(room_id);
  }
  if (!own_user_id.empty()) room->set_own_user_id(own_user_id);
  std::uint32_t reasons = room->set_direct_targets(std::move(direct_targets));
  // Our membership as this answer tells it, taken on with the summary.
  std::optional<RoomState> next_state;
  // An initial answer after a reset carries the whole current state again.
  if (reset && data.initial) room->clear_state();

  room->update_info([&](RoomInfo& info) {
    // In an initial answer a missing field means "not set".
    if (data.name) {
      info.name = *data.name;
    } else if (data.initial) {
      info.name = std::nullopt;
    }
    if (set_if_given(info.bump_stamp, data.bump_stamp)) reasons |= kRoomUpdateRecencyStamp;
    if (set_if_given(info.notification_count, data.notification_count)) reasons |= kRoomUpdateReadReceipt;
    if (set_if_given(info.highlight_count, data.highlight_count)) reasons |= kRoomUpdateReadReceipt;
    if (set_if_given(info.joined_count, data.joined_count)) reasons |= kRoomUpdateNone;
    if (set_if_given(info.invited_count, data.invited_count)) reasons |= kRoomUpdateNone;
    if (set_if_given(info.is_dm, data.is_dm)) reasons |= kRoomUpdateNone;
    if (!data.is_dm && data.initial && info.is_dm.value_or(false)) {
      info.is_dm = false;
      reasons |= kRoomUpdateNone;
    }
    if (data.prev_batch) info.prev_batch = data.prev_batch;
    if (data.stripped_state && info.state != RoomState::Invited && info.state != RoomState::Knocked)
      next_state = RoomState::Invited;
    if (data.membership) {
      if (auto state = room_state_from_membership(*data.membership)) next_state = *state;
    }
  });
  if (data.avatar)
    room->set_server_avatar(*data.avatar);
  else if (data.initial)
    room->set_server_avatar(std::nullopt);
  if (data.heroes || data.initial) {
    std::vector<RoomHero> heroes;
    if (data.heroes)
      for (const auto& h : *data.heroes) heroes.push_back(RoomHero{h.user_id, h.displayname, h.avatar_url});
    reasons |= room->set_heroes(std::move(heroes));
  }
  reasons |= room->set_server_unread_counts(data.notification_count, data.highlight_count);

  if (data.stripped_state) {
    room->set_stripped_state(*data.stripped_state);
    // A knock is told apart from an invite by our own stripped member event.
    for (const auto& raw : *data.stripped_state) {
      auto e = read_state_event(room_id, room, raw);
      if (!e || e->type != "m.room.member" || e->state_key != own_user_id) continue;
      if (auto state = room_state_from_membership(e->membership().value_or(""))) next_state = *state;
    }
  }

  auto apply_state = [&](const json& raw) {
    auto e = read_state_event(room_id, room, raw);
    if (!e) return false;
    room->apply_state_event(raw);
    if (e->type == "m.room.member" && e->state_key == own_user_id) {
      if (auto state = room_state_from_membership(e->membership().value_or(""))) next_state = *state;
    }
    handlers_->dispatch_state(*e);
    return true;
  };

  for (const auto& raw : data.required_state) apply_state(raw);

  // The events held before this answer's may not be followed by them.
  if (!data.timeline.empty() && (data.limited || data.initial || data.expanded_timeline)) room->timeline_gap();
  for (const auto& raw : data.timeline) {
    if (raw.is_object() && raw.contains("state_key")) apply_state(raw);
    // Decrypted once here; the summaries and the handlers share the result.
    auto e = receive_timeline_event_(room_id, room, raw);
    reasons |= room->add_timeline_event(e ? e->raw : raw);
    if (!e) continue;
    if (e->type == "m.room.redaction") {
      auto target = json_fields::string_member(e->raw, "redacts");
      if (!target) target = json_fields::string_member(e->content, "redacts");
      if (target) undecrypted_.forget(room_id, *target);
    }
    dispatch_timeline_event_(*e, own_user_id);
  }

  reasons |= room->refresh_summary(next_state);
  notify_(room_id, reasons);
  if (!data.timeline.empty() || data.limited || (reset && data.initial)) {
    RoomEventCacheUpdate update;
    update.room_id = room_id;
    update.new_timeline_events = data.timeline.size();
    update.limited = data.limited;
    update.reset = reset && data.initial;
    cache_updates_.send(update);
  }
}

void BaseClient::process_room_account_data_(const AccountDataExtension& extension) {
  for (const auto& [room_id, events] : extension.rooms) {
    if (events.empty()) continue;
    std::shared_ptr<Room> room;
    {
      std::lock_guard lock(mutex_);
      auto it = rooms_.find(room_id);
      if (it != rooms_.end()) room = it->second;
    }
    if (room) {
      std::uint32_t reasons = 0;
      for (const auto& raw : events) {
        auto type = raw.find("type");
        if (type == raw.end() || !type->is_string()) continue;
        auto content = raw.find("content");
        reasons |= room->set_account_data(type->get<std::string>(),
                                          content != raw.end() && content->is_object() ? *content : json::object());
      }
      notify_(room_id, reasons);
    }
    RoomEventCacheUpdate update;
    update.room_id = room_id;
    update.account_data = true;
    cache_updates_.send(update);
  }
}

// m.receipt content: {event id: {receipt type: {user id: {ts, thread_id?}}}}.
void BaseClient::process_receipts_(const EphemeralExtension& receipts, const std::string& own_user_id) {
  for (const auto& [room_id, raw] : receipts.rooms) {
    std::shared_ptr<Room> room;
    {
      std::lock_guard lock(mutex_);
      auto it = rooms_.find(room_id);
      if (it != rooms_.end()) room = it->second;
    }
    std::uint32_t reasons = kRoomUpdateReadReceipt;
    const json* content = raw.is_object() && raw.contains("content") ? &raw["content"] : nullptr;
    if (room && content && content->is_object() && !own_user_id.empty()) {
      for (const auto& [event_id, types] : content->items()) {
        if (!types.is_object()) continue;
        for (const char* type : {"m.read", "m.read.private"}) {
          auto users = types.find(type);
          if (users == types.end() || !users->is_object()) continue;
          auto mine = users->find(own_user_id);
          if (mine == users->end() || !mine->is_object()) continue;
          // Receipts of a thread say nothing about the main timeline.
          auto thread = mine->find("thread_id");
          if (thread != mine->end() && !(thread->is_string() && thread->get_ref<const std::string&>() == "main"))
            continue;
          reasons |= room->set_own_read_receipt(event_id);
        }
      }
    }
    notify_(room_id, reasons);
    RoomEventCacheUpdate update;
    update.room_id = room_id;
    update.ephemeral = true;
    cache_updates_.send(update);
  }
}

void BaseClient::set_room_event_decryptor(RoomEventDecryptor decryptor) {
  std::lock_guard turn(processing_mutex_);
  decryptor_ = std::move(decryptor);
}

void BaseClient::set_local_latest_event(const std::string& room_id, LocalLatestEvent echo) {
  auto room = get_room(room_id);
  if (room) notify_(room_id, room->set_local_latest_event(std::move(echo)));
}

void BaseClient::remove_local_latest_event(const std::string& room_id, const std::string& transaction_id) {
  auto room = get_room(room_id);
  if (room) notify_(room_id, room->remove_local_latest_event(transaction_id));
}

void BaseClient::process_response(const SlidingSyncResponse& response, bool reset, const std::string& own_user_id) {
  std::lock_guard turn(processing_mutex_);
  if (response.extensions.account_data) process_account_data_(*response.extensions.account_data);

  for (const auto& [room_id, room] : response.rooms) process_room_(room_id, room, reset, own_user_id);

  if (response.extensions.account_data) process_room_account_data_(*response.extensions.account_data);

  if (response.extensions.typing) {
    for (const auto& [room_id, raw] : response.extensions.typing->rooms) {
      TypingEvent event;
      event.room_id = room_id;
      {
        std::lock_guard lock(mutex_);
        event.room = room_locked_(room_id, own_user_id);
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

  if (response.extensions.receipts) process_receipts_(*response.extensions.receipts, own_user_id);
}

}  // namespace matrix
