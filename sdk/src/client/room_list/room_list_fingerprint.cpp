#include "client/room_list/room_list_fingerprint.hpp"

#include <algorithm>
#include <functional>

#include "client/room_info_order.hpp"

namespace morvane_sdk_ffi::client::room_list {

namespace {

std::string pinned_summary(const std::vector<morvane_ffi::PinnedEvent>& pins) {
  std::string out;
  for (std::size_t i = 0; i < pins.size(); ++i) {
    if (i != 0) out += '\x01';
    out += pins[i].event_id;
    out += '\x02';
    out += pins[i].body;
  }
  return out;
}

RoomListFingerprintKey key_of(const morvane_ffi::RoomInfo& r) {
  RoomListFingerprintKey k;
  k.has_attention = r.notification_count != 0 || r.mention_count != 0;
  k.unread_unmuted = !k.has_attention && r.unread_count != 0 && !r.is_muted;
  k.is_low_priority = r.is_low_priority;
  k.is_call_room = r.is_call_room;
  k.call_active = r.call_active;
  k.call_participant_ids = r.call_participant_ids;
  k.call_summary = r.call_summary;
  k.last_activity_ms = r.last_activity_ms;
  k.is_space = r.is_space;
  k.space_child_ids = r.space_child_ids;
  k.room_id = r.room_id;
  k.display_name = r.display_name;
  k.topic = r.topic;
  k.topic_html = r.topic_html;
  k.language = r.language;
  k.avatar_url = r.avatar_url;
  k.dm_avatar_url = r.dm_avatar_url;
  k.is_encrypted = r.is_encrypted;
  k.join_rule = r.join_rule;
  k.guest_access = r.guest_access;
  k.history_visibility = r.history_visibility;
  k.pinned_summary = pinned_summary(r.pinned_events);
  k.successor_room_id = r.successor_room_id;
  k.successor_joined = r.successor_joined;
  k.notification_count = r.notification_count;
  k.mention_count = r.mention_count;
  k.is_muted = r.is_muted;
  k.is_direct = r.is_direct;
  k.latest_event_body = r.latest_event_body;
  k.latest_event_sender_name = r.latest_event_sender_name;
  k.latest_event_kind = r.latest_event_kind;
  k.latest_event_sticker_url = r.latest_event_sticker_url;
  k.latest_event_image_url = r.latest_event_image_url;
  return k;
}

}  // namespace

RoomListFingerprint room_list_fingerprint(const std::vector<morvane_ffi::RoomInfo>& rooms) {
  // Sort references, not records.
  std::vector<std::reference_wrapper<const morvane_ffi::RoomInfo>> order(rooms.begin(), rooms.end());
  std::stable_sort(order.begin(), order.end(),
                   [](const morvane_ffi::RoomInfo& a, const morvane_ffi::RoomInfo& b) { return room_info_before(a, b); });
  RoomListFingerprint out;
  out.reserve(order.size());
  for (const auto& r : order) out.push_back(key_of(r));
  return out;
}

}  // namespace morvane_sdk_ffi::client::room_list
