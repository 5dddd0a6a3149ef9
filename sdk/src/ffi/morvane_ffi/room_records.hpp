#pragma once

// The engine's records of rooms: a room of the room list with its pinned
// events, a pending invitation, a room the user knocked on, a knock on a room
// the user manages, and one thread of a room.

#include <cstdint>
#include <string>
#include <vector>

namespace morvane_ffi {

struct PinnedEvent {
  std::string event_id;
  std::string sender_name;
  std::string body;
  std::int64_t timestamp_ms = 0;

  friend bool operator==(const PinnedEvent&, const PinnedEvent&) = default;
};

struct RoomInfo {
  std::string room_id;
  std::string display_name;
  std::string topic;
  // Formatted (HTML) topic; empty when the topic has none.
  std::string topic_html;
  // BCP 47 tag.
  std::string language;
  // Neither of the next two ever exceeds unread_count.
  std::uint64_t notification_count = 0;
  std::uint64_t mention_count = 0;
  std::uint64_t unread_count = 0;
  bool is_muted = false;
  bool is_direct = false;
  std::string avatar_url;
  // The other member of a direct chat.
  std::string dm_avatar_url;
  std::string dm_user_id;
  std::string latest_event_body;
  // Empty for the user's own message.
  std::string latest_event_sender_name;
  std::string latest_event_kind;
  std::string latest_event_sticker_url;
  std::string latest_event_image_url;
  // 0 when the room has no event.
  std::uint64_t last_activity_ms = 0;
  bool is_space = false;
  // For a space: its children's room ids, sorted, joined with U+0001. The
  // engine's own; the application does not keep it.
  std::string space_child_ids;
  bool is_call_room = false;
  bool is_favourite = false;
  bool is_low_priority = false;
  bool is_encrypted = false;
  bool call_active = false;
  std::vector<std::string> call_participant_ids;
  std::string call_summary;
  bool is_bridged = false;
  std::string bridge_network_name;
  std::string bridge_network_avatar_url;
  bool bridge_supports_threads = false;
  std::string history_visibility;
  // Empty for a rule the application does not know.
  std::string join_rule;
  bool guest_access = false;
  // Newest first; equal times keep their order.
  std::vector<PinnedEvent> pinned_events;
  std::string canonical_alias;
  std::string predecessor_room_id;
  std::vector<std::string> predecessor_via;
  std::string successor_room_id;
  std::string successor_reason;
  std::vector<std::string> successor_via;
  bool successor_joined = false;

  friend bool operator==(const RoomInfo&, const RoomInfo&) = default;
};

struct InviteInfo {
  std::string room_id;
  std::string room_name;
  std::string avatar_url;
  std::string topic;
  bool is_direct = false;
  std::string inviter_id;
  // Display name, else the localpart of inviter_id.
  std::string inviter_name;
  std::string inviter_avatar_url;
  // 0 when the invite event is unknown.
  std::uint64_t invited_at_ms = 0;
  // The reason the inviter gave; empty when none or redacted.
  std::string reason;

  friend bool operator==(const InviteInfo&, const InviteInfo&) = default;
};

struct KnockedRoomInfo {
  std::string room_id;
  std::string room_name;
  std::string avatar_url;
  std::string topic;
  std::uint64_t knocked_at_ms = 0;
  // The reason given when knocking; empty when none or redacted.
  std::string reason;

  friend bool operator==(const KnockedRoomInfo&, const KnockedRoomInfo&) = default;
};

struct KnockRequestInfo {
  std::string event_id;
  std::string user_id;
  std::string display_name;
  std::string avatar_url;
  std::string reason;
  std::uint64_t timestamp_ms = 0;

  friend bool operator==(const KnockRequestInfo&, const KnockRequestInfo&) = default;
};

struct ThreadInfo {
  std::string root_event_id;
  // Display name, else user id.
  std::string root_sender;
  std::string root_body;
  std::uint64_t root_ts_ms = 0;
  std::string latest_event_id;
  std::string latest_sender;
  std::string latest_body;
  std::uint64_t latest_ts_ms = 0;
  std::uint32_t reply_count = 0;
  bool has_unread = false;
  bool has_mention = false;
  bool is_subscribed = false;

  friend bool operator==(const ThreadInfo&, const ThreadInfo&) = default;
};

}  // namespace morvane_ffi
