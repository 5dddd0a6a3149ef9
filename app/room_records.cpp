#include "app/room_records.hpp"

#include "app/ffi_vec_impl.hpp"
#include "app/json_readers.hpp"

namespace morvane {

PinnedEvent from_ffi(const morvane_ffi::PinnedEvent& p) { return {p.event_id, p.sender_name, p.body, p.timestamp_ms}; }

template std::vector<PinnedEvent> ffi_vec(const std::vector<morvane_ffi::PinnedEvent>&);

RoomInfo from_ffi(const morvane_ffi::RoomInfo& r) {
  RoomInfo t;
  t.room_id = r.room_id;
  t.display_name = r.display_name;
  t.topic = r.topic;
  t.notification_count = r.notification_count;
  t.mention_count = r.mention_count;
  t.unread_count = r.unread_count;
  t.is_muted = r.is_muted;
  t.is_direct = r.is_direct;
  t.avatar_url = r.avatar_url;
  t.dm_avatar_url = r.dm_avatar_url;
  t.dm_user_id = r.dm_user_id;
  t.latest_event_body = r.latest_event_body;
  t.latest_event_sender_name = r.latest_event_sender_name;
  t.latest_event_kind = r.latest_event_kind;
  t.latest_event_sticker_url = r.latest_event_sticker_url;
  t.latest_event_image_url = r.latest_event_image_url;
  t.last_activity_ms = r.last_activity_ms;
  t.is_space = r.is_space;
  t.is_call_room = r.is_call_room;
  t.is_favourite = r.is_favourite;
  t.is_low_priority = r.is_low_priority;
  t.topic_html = r.topic_html;
  t.language = r.language;
  t.is_encrypted = r.is_encrypted;
  t.call_active = r.call_active;
  t.call_participant_ids = r.call_participant_ids;
  t.call_summary = r.call_summary;
  t.is_bridged = r.is_bridged;
  t.bridge_override = false;
  t.bridge_network_name = r.bridge_network_name;
  t.bridge_network_avatar_url = r.bridge_network_avatar_url;
  t.bridge_supports_threads = r.bridge_supports_threads;
  t.history_visibility = r.history_visibility;
  t.join_rule = r.join_rule;
  t.guest_access = r.guest_access;
  t.pinned_events = ffi_vec<PinnedEvent>(r.pinned_events);
  t.canonical_alias = r.canonical_alias;
  t.predecessor_room_id = r.predecessor_room_id;
  t.predecessor_via = r.predecessor_via;
  t.successor_room_id = r.successor_room_id;
  t.successor_reason = r.successor_reason;
  t.successor_via = r.successor_via;
  t.successor_joined = r.successor_joined;
  return t;
}

InviteInfo from_ffi(const morvane_ffi::InviteInfo& i) {
  return {i.room_id,    i.room_name,    i.avatar_url,         i.topic,        i.is_direct,
          i.inviter_id, i.inviter_name, i.inviter_avatar_url, i.invited_at_ms, i.reason};
}

KnockedRoomInfo from_ffi(const morvane_ffi::KnockedRoomInfo& k) {
  return {k.room_id, k.room_name, k.avatar_url, k.topic, k.knocked_at_ms, k.reason};
}

KnockRequestInfo from_ffi(const morvane_ffi::KnockRequestInfo& k) {
  return {k.event_id, k.user_id, k.display_name, k.avatar_url, k.reason, k.timestamp_ms};
}

ThreadInfo from_ffi(const morvane_ffi::ThreadInfo& t) {
  return {t.root_event_id, t.root_sender,  t.root_body,   t.root_ts_ms,  t.latest_event_id, t.latest_sender,
          t.latest_body,   t.latest_ts_ms, t.reply_count, t.has_unread,  t.has_mention,     t.is_subscribed};
}

template std::vector<RoomInfo> ffi_vec(const std::vector<morvane_ffi::RoomInfo>&);
template std::vector<InviteInfo> ffi_vec(const std::vector<morvane_ffi::InviteInfo>&);
template std::vector<KnockedRoomInfo> ffi_vec(const std::vector<morvane_ffi::KnockedRoomInfo>&);
template std::vector<KnockRequestInfo> ffi_vec(const std::vector<morvane_ffi::KnockRequestInfo>&);
template std::vector<ThreadInfo> ffi_vec(const std::vector<morvane_ffi::ThreadInfo>&);

RoomSummary RoomSummary::from_json(std::string_view text) {
  if (text.empty()) return {};
  const auto obj = parse_json_obj(text);
  RoomSummary s;
  s.room_id = js_str(obj, "room_id");
  if (s.room_id.empty()) return {};
  s.canonical_alias = js_str(obj, "canonical_alias");
  s.name = js_str(obj, "name");
  s.topic = js_str(obj, "topic");
  s.avatar_url = js_str(obj, "avatar_url");
  s.num_joined_members = js_uint(obj, "num_joined_members");
  s.join_rule = js_str(obj, "join_rule");
  s.world_readable = js_bool(obj, "world_readable");
  s.is_space = js_bool(obj, "is_space");
  s.is_call_room = js_bool(obj, "is_call_room");
  s.membership = js_str(obj, "membership");
  return s;
}

}  // namespace morvane
