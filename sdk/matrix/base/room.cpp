#include "matrix/base/room.hpp"

#include <algorithm>
#include <functional>

#include "matrix/base/room_updates.hpp"
#include "matrix/core/json_fields.hpp"

namespace matrix {
namespace {

using nlohmann::json;

json content_of(const json& event) {
  if (event.is_object()) {
    auto it = event.find("content");
    if (it != event.end() && it->is_object()) return *it;
  }
  return json::object();
}

RoomMember member_from(const std::string& user_id, const json& event, StateEventForm form) {
  const json content = content_of(event);
  RoomMember member;
  member.user_id = user_id;
  member.membership = json_fields::string_member(content, "membership").value_or("leave");
  member.display_name = json_fields::string_member(content, "displayname");
  member.avatar_url = json_fields::string_member(content, "avatar_url");
  member.event = RawStateEvent{event, form};
  return member;
}

constexpr std::size_t kMaxHeroes = 5;

std::optional<std::string> non_empty(std::optional<std::string> s) {
  if (s && s->empty()) return std::nullopt;
  return s;
}

}  // namespace

Room::Room(std::string room_id, std::string own_user_id)
    : room_id_(std::move(room_id)), own_user_id_(std::move(own_user_id)), unread_(own_user_id_) {
  info_.room_id = room_id_;
}

std::string Room::own_user_id() const {
  std::lock_guard lock(mutex_);
  return own_user_id_;
}

RoomInfo Room::info() const {
  std::lock_guard lock(mutex_);
  return info_;
}

RoomState Room::state() const {
  std::lock_guard lock(mutex_);
  return info_.state;
}

bool Room::is_synced() const {
  std::lock_guard lock(mutex_);
  return synced_;
}

LatestEventValue Room::latest_event() const {
  std::lock_guard lock(mutex_);
  return info_.latest_event;
}

std::optional<json> Room::state_event(const std::string& type, const std::string& state_key) const {
  std::lock_guard lock(mutex_);
  auto it = state_.find({type, state_key});
  if (it == state_.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, json> Room::state_events(const std::string& type) const {
  std::lock_guard lock(mutex_);
  std::map<std::string, json> out;
  for (auto it = state_.lower_bound({type, std::string()}); it != state_.end() && it->first.first == type; ++it)
    out.emplace(it->first.second, it->second);
  return out;
}

std::optional<RawStateEvent> Room::state_locked_(const std::string& type, const std::string& state_key) const {
  if (auto it = state_.find({type, state_key}); it != state_.end())
    return RawStateEvent{it->second, state_event_form(it->second, false)};
  if (auto it = stripped_.find({type, state_key}); it != stripped_.end())
    return RawStateEvent{it->second, StateEventForm::Stripped};
  return std::nullopt;
}

Result<std::optional<RawStateEvent>> Room::get_state_event(const std::string& type,
                                                           const std::string& state_key) const {
  std::lock_guard lock(mutex_);
  return state_locked_(type, state_key);
}

Result<std::map<std::string, RawStateEvent>> Room::get_state_events(const std::string& type) const {
  std::lock_guard lock(mutex_);
  std::map<std::string, RawStateEvent> out;
  for (auto it = state_.lower_bound({type, std::string()}); it != state_.end() && it->first.first == type; ++it)
    out.emplace(it->first.second, RawStateEvent{it->second, state_event_form(it->second, false)});
  for (auto it = stripped_.lower_bound({type, std::string()}); it != stripped_.end() && it->first.first == type; ++it)
    out.emplace(it->first.second, RawStateEvent{it->second, StateEventForm::Stripped});
  return out;
}

Result<std::optional<json>> Room::account_data(const std::string& type) const {
  std::lock_guard lock(mutex_);
  auto it = account_data_.find(type);
  if (it == account_data_.end()) return std::optional<json>();
  return std::optional<json>(it->second);
}

std::optional<RoomMember> Room::member_locked_(const std::string& user_id) const {
  if (auto it = members_.find(user_id); it != members_.end()) return it->second;
  if (auto it = stripped_.find({"m.room.member", user_id}); it != stripped_.end())
    return member_from(user_id, it->second, StateEventForm::Stripped);
  return std::nullopt;
}

std::optional<RoomMember> Room::member(const std::string& user_id) const {
  std::lock_guard lock(mutex_);
  return member_locked_(user_id);
}

std::vector<RoomMember> Room::joined_members() const {
  std::lock_guard lock(mutex_);
  std::vector<RoomMember> out;
  for (const auto& [id, m] : members_)
    if (m.membership == "join") out.push_back(m);
  return out;
}

Result<InviteDetails> Room::invite_details() const {
  std::lock_guard lock(mutex_);
  if (info_.state != RoomState::Invited) return Error::invalid_argument("room " + room_id_ + " is not an invite");
  // The stripped invite is newer than any member event of an earlier stay.
  std::optional<RoomMember> own;
  if (auto it = stripped_.find({"m.room.member", own_user_id_}); it != stripped_.end())
    own = member_from(own_user_id_, it->second, StateEventForm::Stripped);
  else
    own = member_locked_(own_user_id_);
  if (!own) return Error::invalid_argument("no member event of ours in " + room_id_);
  InviteDetails details;
  details.inviter_id = own->event.sender().value_or("");
  if (!details.inviter_id.empty()) details.inviter = member_locked_(details.inviter_id);
  details.own_member = std::move(*own);
  return details;
}

void Room::set_own_user_id(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  if (own_user_id_ == user_id) return;
  own_user_id_ = user_id;
  unread_.set_own_user_id(user_id);
}

void Room::update_info(const std::function<void(RoomInfo&)>& change) {
  std::lock_guard lock(mutex_);
  change(info_);
}

void Room::apply_state_event(const json& event) {
  auto type = json_fields::string_member(event, "type");
  auto state_key = json_fields::string_member(event, "state_key");
  if (!type || !state_key) return;
  std::lock_guard lock(mutex_);
  // A stub without content says the state entry is gone.
  if (!event.contains("content")) {
    state_.erase({*type, *state_key});
    if (*type == "m.room.member") members_.erase(*state_key);
    return;
  }
  state_[{*type, *state_key}] = event;
  if (*type != "m.room.member") return;
  members_[*state_key] = member_from(*state_key, event, state_event_form(event, false));
  // Once we are in, the invite's or knock's stripped state is history.
  if (*state_key == own_user_id_ && members_[*state_key].membership == "join") stripped_.clear();
}

void Room::set_stripped_state(const std::vector<json>& events) {
  std::lock_guard lock(mutex_);
  stripped_.clear();
  for (const auto& e : events) {
    auto type = json_fields::string_member(e, "type");
    auto state_key = json_fields::string_member(e, "state_key");
    if (type && state_key) stripped_[{*type, *state_key}] = e;
  }
}

void Room::set_server_avatar(std::optional<std::string> mxc_uri) {
  std::lock_guard lock(mutex_);
  server_avatar_ = std::move(mxc_uri);
}

std::uint32_t Room::set_heroes(std::vector<RoomHero> heroes) {
  std::lock_guard lock(mutex_);
  std::erase_if(heroes, [&](const RoomHero& h) { return h.user_id == own_user_id_; });
  if (heroes == info_.heroes) return 0;
  info_.heroes = std::move(heroes);
  return kRoomUpdateHeroes;
}

std::uint32_t Room::set_account_data(const std::string& type, const json& content) {
  std::lock_guard lock(mutex_);
  auto it = account_data_.find(type);
  if (it != account_data_.end() && it->second == content) return 0;
  account_data_[type] = content;
  if (type == "m.fully_read") return kRoomUpdateFullyRead;
  if (type == "m.marked_unread" || type == "com.famedly.marked_unread") return kRoomUpdateUnreadMarker;
  return kRoomUpdateNone;
}

void Room::clear_state() {
  std::lock_guard lock(mutex_);
  state_.clear();
  stripped_.clear();
  members_.clear();
  unread_.gap();
}

void Room::timeline_gap() {
  std::lock_guard lock(mutex_);
  unread_.gap();
}

std::uint32_t Room::add_timeline_event(const json& raw) {
  std::lock_guard lock(mutex_);
  const UnreadCounts before = unread_.counts();
  judge_with_push_rules_locked_();
  unread_.add_timeline_event(raw);
  std::uint32_t reasons = 0;
  if (unread_.counts() != before) {
    info_.unread = unread_.counts();
    reasons |= kRoomUpdateReadReceipt;
  }

  if (json_fields::string_member(raw, "type") == "m.room.redaction" && latest_remote_) {
    auto target = json_fields::string_member(raw, "redacts");
    if (!target) target = json_fields::string_member(content_of(raw), "redacts");
    // The latest event was redacted: keep it, in its redacted form.
    if (target && json_fields::string_member(*latest_remote_, "event_id") == target) {
      (*latest_remote_)["content"] = json::object();
      (*latest_remote_)["unsigned"]["redacted_because"] = raw;
    }
  }
  if (is_latest_event_candidate(raw)) {
    // The server's copy of a local echo replaces it.
    const json* u = raw.contains("unsigned") && raw["unsigned"].is_object() ? &raw["unsigned"] : nullptr;
    const auto txn = u ? json_fields::string_member(*u, "transaction_id") : std::nullopt;
    const auto event_id = json_fields::string_member(raw, "event_id");
    std::erase_if(local_echoes_, [&](const LocalLatestEvent& l) {
      return (txn && l.transaction_id == *txn) || (event_id && l.event_id == event_id);
    });
    latest_remote_ = raw;
  }
  return reasons | refresh_latest_locked_();
}

std::uint32_t Room::replace_timeline_event(const json& raw) {
  std::lock_guard lock(mutex_);
  const UnreadCounts before = unread_.counts();
  judge_with_push_rules_locked_();
  unread_.replace_event(raw);
  std::uint32_t reasons = 0;
  if (unread_.counts() != before) {
    info_.unread = unread_.counts();
    reasons |= kRoomUpdateReadReceipt;
  }
  const auto event_id = json_fields::string_member(raw, "event_id");
  if (latest_remote_ && event_id && json_fields::string_member(*latest_remote_, "event_id") == event_id) {
    const json* u = json_fields::object_member(*latest_remote_, "unsigned");
    if (!(u && u->contains("redacted_because"))) latest_remote_ = raw;
  }
  return reasons | refresh_latest_locked_();
}

std::uint32_t Room::set_own_read_receipt(const std::string& event_id) {
  std::lock_guard lock(mutex_);
  const UnreadCounts before = unread_.counts();
  const auto old_receipt = unread_.read_receipt();
  unread_.set_read_receipt(event_id);
  if (unread_.read_receipt() == old_receipt && unread_.counts() == before) return 0;
  info_.unread = unread_.counts();
  return kRoomUpdateReadReceipt;
}

std::uint32_t Room::set_server_unread_counts(std::optional<std::int64_t> notifications,
                                             std::optional<std::int64_t> highlights) {
  std::lock_guard lock(mutex_);
  unread_.set_server_counts(notifications, highlights);
  const UnreadCounts counts = unread_.counts();
  if (counts == info_.unread) return 0;
  info_.unread = counts;
  return kRoomUpdateReadReceipt;
}

std::uint32_t Room::set_ignored_users(const std::vector<std::string>& sorted_user_ids) {
  std::lock_guard lock(mutex_);
  unread_.set_ignored_users(sorted_user_ids);
  const UnreadCounts counts = unread_.counts();
  if (counts == info_.unread) return 0;
  info_.unread = counts;
  return kRoomUpdateReadReceipt;
}

std::uint32_t Room::set_direct_targets(std::vector<std::string> sorted_targets) {
  std::lock_guard lock(mutex_);
  if (sorted_targets == info_.direct_targets) return 0;
  info_.direct_targets = std::move(sorted_targets);
  return kRoomUpdateNone;
}

std::uint32_t Room::set_local_latest_event(LocalLatestEvent echo) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(local_echoes_.begin(), local_echoes_.end(),
                         [&](const LocalLatestEvent& l) { return l.transaction_id == echo.transaction_id; });
  if (it != local_echoes_.end())
    *it = std::move(echo);
  else
    local_echoes_.push_back(std::move(echo));
  return refresh_latest_locked_();
}

std::uint32_t Room::remove_local_latest_event(const std::string& transaction_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(local_echoes_, [&](const LocalLatestEvent& l) { return l.transaction_id == transaction_id; });
  return refresh_latest_locked_();
}

std::uint32_t Room::refresh_latest_locked_() {
  LatestEventValue value;
  if (!local_echoes_.empty()) {
    const auto& local = local_echoes_.back();
    switch (local.send_state) {
      case LocalLatestEvent::SendState::Sending:
        value.kind = LatestEventValue::Kind::LocalIsSending;
        break;
      case LocalLatestEvent::SendState::Sent:
        value.kind = LatestEventValue::Kind::LocalHasBeenSent;
        break;
      case LocalLatestEvent::SendState::CannotBeSent:
        value.kind = LatestEventValue::Kind::LocalCannotBeSent;
        break;
    }
    value.local = local;
  } else if (info_.state == RoomState::Invited) {
    value.kind = LatestEventValue::Kind::RemoteInvite;
    if (info_.own_membership) value.invite_timestamp_ms = info_.own_membership->timestamp_ms;
  } else if (latest_remote_) {
    value.kind = LatestEventValue::Kind::Remote;
    value.remote = *latest_remote_;
  }
  if (value == info_.latest_event) return 0;
  info_.latest_event = std::move(value);
  return kRoomUpdateLatestEvent;
}

std::uint32_t Room::refresh_summary() { return refresh_summary(std::nullopt); }

std::uint32_t Room::refresh_summary(std::optional<RoomState> state) {
  std::lock_guard lock(mutex_);
  std::uint32_t reasons = 0;
  if (state && *state != info_.state) {
    info_.state = *state;
    reasons |= kRoomUpdateMembership;
  }
  synced_ = true;
  return reasons | refresh_summary_locked_();
}

std::uint32_t Room::refresh_summary_locked_() {
  const RoomInfo before = info_;
  auto content = [&](const char* type) -> std::optional<json> {
    auto e = state_locked_(type, "");
    if (!e) return std::nullopt;
    return e->content();
  };
  auto text = [&](const char* type, const char* key) -> std::optional<std::string> {
    auto c = content(type);
    return c ? json_fields::string_member(*c, key) : std::nullopt;
  };

  info_.topic = text("m.room.topic", "topic");
  if (auto avatar = content("m.room.avatar"))
    info_.avatar_url = non_empty(json_fields::string_member(*avatar, "url"));
  else
    info_.avatar_url = non_empty(server_avatar_);
  info_.canonical_alias = non_empty(text("m.room.canonical_alias", "alias"));
  info_.join_rule = text("m.room.join_rules", "join_rule");
  info_.history_visibility = text("m.room.history_visibility", "history_visibility");
  info_.guest_access = text("m.room.guest_access", "guest_access");

  info_.room_type = std::nullopt;
  info_.predecessor = std::nullopt;
  if (auto create = content("m.room.create")) {
    info_.room_type = json_fields::string_member(*create, "type");
    auto pred = create->find("predecessor");
    if (pred != create->end() && pred->is_object()) {
      if (auto id = json_fields::string_member(*pred, "room_id"))
        info_.predecessor = RoomPredecessor{*id, json_fields::string_member(*pred, "event_id")};
    }
  }
  info_.is_space = info_.room_type == "m.space";

  // Every room has m.room.create; holding it in the synced state means the
  // required state arrived, so a missing m.room.encryption means none.
  if (state_locked_("m.room.encryption", ""))
    info_.encryption = EncryptionState::Encrypted;
  else if (state_.count({"m.room.create", ""}))
    info_.encryption = EncryptionState::NotEncrypted;
  else
    info_.encryption = EncryptionState::Unknown;

  info_.tombstone = std::nullopt;
  if (auto tomb = state_.find({"m.room.tombstone", ""}); tomb != state_.end()) {
    const json c = content_of(tomb->second);
    if (!c.empty())
      info_.tombstone = RoomTombstone{json_fields::string_member(c, "replacement_room").value_or(""), json_fields::string_member(c, "body").value_or("")};
  }

  info_.service_members = std::nullopt;
  if (auto functional = content("io.element.functional_members")) {
    auto list = functional->find("service_members");
    if (list != functional->end() && list->is_array()) {
      std::vector<std::string> ids;
      for (const auto& id : *list)
        if (id.is_string()) ids.push_back(id.get<std::string>());
      info_.service_members = std::move(ids);
    }
  }

  info_.own_membership = std::nullopt;
  if (!own_user_id_.empty()) {
    std::optional<RoomMember> own;
    if (auto it = stripped_.find({"m.room.member", own_user_id_}); it != stripped_.end())
      own = member_from(own_user_id_, it->second, StateEventForm::Stripped);
    else
      own = member_locked_(own_user_id_);
    if (own) {
      OwnMembershipDetails d;
      d.membership = own->membership;
      d.sender = own->event.sender().value_or("");
      d.form = own->event.form;
      const json c = own->event.content();
      if (d.form != StateEventForm::Redacted) d.reason = json_fields::string_member(c, "reason");
      d.timestamp_ms = own->event.origin_server_ts();
      auto direct = c.find("is_direct");
      d.is_direct_invite = direct != c.end() && direct->is_boolean() && direct->get<bool>();
      info_.own_membership = std::move(d);
    }
  }

  // The name: from state first, the server's field second.
  RoomNameInputs names;
  names.name = non_empty(text("m.room.name", "name"));
  if (!names.name && !state_locked_("m.room.name", "")) names.name = non_empty(info_.name);
  names.canonical_alias = info_.canonical_alias;
  // Every member we hold, stripped ones (an invite's inviter) included.
  std::vector<RoomMember> held;
  for (const auto& [id, m] : members_) held.push_back(m);
  for (const auto& [key, e] : stripped_)
    if (key.first == "m.room.member" && !members_.count(key.second))
      held.push_back(member_from(key.second, e, StateEventForm::Stripped));
  auto count = [](const std::optional<std::int64_t>& v, std::uint64_t fallback) {
    return v ? static_cast<std::uint64_t>(std::max<std::int64_t>(*v, 0)) : fallback;
  };
  names.joined_count = count(info_.joined_count, static_cast<std::uint64_t>(std::count_if(
      held.begin(), held.end(), [](const RoomMember& m) { return m.membership == "join"; })));
  names.invited_count = count(info_.invited_count, static_cast<std::uint64_t>(std::count_if(
      held.begin(), held.end(), [](const RoomMember& m) { return m.membership == "invite"; })));
  if (!info_.heroes.empty()) {
    names.heroes = info_.heroes;
    for (auto& h : names.heroes) {
      if (h.display_name) continue;
      if (auto m = member_locked_(h.user_id)) h.display_name = m->display_name;
    }
  } else {
    // Without the server's heroes, the members we hold stand in: those in
    // the room first, those who left when nobody else is.
    std::vector<RoomHero> present;
    std::vector<RoomHero> former;
    for (const auto& m : held) {
      if (m.user_id == own_user_id_) continue;
      RoomHero h{m.user_id, m.display_name, m.avatar_url};
      if (m.membership == "join" || m.membership == "invite")
        present.push_back(std::move(h));
      else if (m.membership == "leave" || m.membership == "ban")
        former.push_back(std::move(h));
    }
    auto& chosen = present.empty() ? former : present;
    std::sort(chosen.begin(), chosen.end(), [](const RoomHero& a, const RoomHero& b) { return a.user_id < b.user_id; });
    if (chosen.size() > kMaxHeroes) chosen.resize(kMaxHeroes);
    names.heroes = std::move(chosen);
  }
  info_.display_name = compute_room_display_name(names);

  info_.unread = unread_.counts();
  std::uint32_t reasons = refresh_latest_locked_();

  if (info_.display_name != before.display_name) reasons |= kRoomUpdateDisplayName;
  if (info_.service_members != before.service_members) reasons |= kRoomUpdateActiveServiceMembers;
  if (info_.unread != before.unread) reasons |= kRoomUpdateReadReceipt;
  if (info_.topic != before.topic || info_.avatar_url != before.avatar_url ||
      info_.canonical_alias != before.canonical_alias || info_.join_rule != before.join_rule ||
      info_.history_visibility != before.history_visibility || info_.guest_access != before.guest_access ||
      info_.room_type != before.room_type || info_.encryption != before.encryption ||
      info_.tombstone != before.tombstone || info_.predecessor != before.predecessor ||
      info_.own_membership != before.own_membership)
    reasons |= kRoomUpdateNone;
  return reasons;
}

}  // namespace matrix
