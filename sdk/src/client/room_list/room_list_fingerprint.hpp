#pragma once

// What of a room list the application shows, in list order: two lists with
// equal fingerprints look the same, so the second need not be sent.

#include <cstdint>
#include <string>
#include <vector>

#include "morvane_ffi/room_records.hpp"

namespace morvane_sdk_ffi::client::room_list {

// One room's share of a fingerprint: copies of the fields whose change the
// application must see, and three derived values. Fields left out (the
// favourite tag, the counterpart's id, bridge details, the alias, via
// servers, a pin's sender and time) change nothing the list shows.
struct RoomListFingerprintKey {
  bool has_attention = false;
  // No attention, unread messages, not muted: the quiet unread dot. The count
  // itself is left out, so 3 -> 4 unread is no change but 0 -> 1 is.
  bool unread_unmuted = false;
  bool is_low_priority = false;
  bool is_call_room = false;
  bool call_active = false;
  std::vector<std::string> call_participant_ids;
  std::string call_summary;
  std::uint64_t last_activity_ms = 0;
  bool is_space = false;
  std::string space_child_ids;
  std::string room_id;
  std::string display_name;
  std::string topic;
  std::string topic_html;
  std::string language;
  std::string avatar_url;
  std::string dm_avatar_url;
  bool is_encrypted = false;
  std::string join_rule;
  bool guest_access = false;
  std::string history_visibility;
  // Each pin's event id, U+0002, its body; pins joined by U+0001.
  std::string pinned_summary;
  std::string successor_room_id;
  bool successor_joined = false;
  std::uint64_t notification_count = 0;
  std::uint64_t mention_count = 0;
  bool is_muted = false;
  bool is_direct = false;
  std::string latest_event_body;
  std::string latest_event_sender_name;
  std::string latest_event_kind;
  std::string latest_event_sticker_url;
  std::string latest_event_image_url;

  friend bool operator==(const RoomListFingerprintKey&, const RoomListFingerprintKey&) = default;
};

using RoomListFingerprint = std::vector<RoomListFingerprintKey>;

// One key per room, in room-list order (the order of sort_room_infos), so the
// result does not depend on the order the rooms were collected in.
RoomListFingerprint room_list_fingerprint(const std::vector<morvane_ffi::RoomInfo>& rooms);

}  // namespace morvane_sdk_ffi::client::room_list
