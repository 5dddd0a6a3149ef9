#pragma once

// Application twins of the engine's room records, their conversions, and the
// record of a room seen from outside (a space child or a linked room).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/ffi_vec.hpp"
#include "morvane_ffi/room_records.hpp"

namespace morvane {

struct PinnedEvent {
  std::string event_id;
  std::string sender_name;
  std::string body;
  std::int64_t timestamp_ms = 0;

  friend bool operator==(const PinnedEvent&, const PinnedEvent&) = default;
};

// One room of the room list. Equality covers every member, bridge_override
// included: the room list uses it to tell a changed room from an unchanged one.
struct RoomInfo {
  std::string room_id;
  std::string display_name;
  std::string topic;
  std::uint64_t notification_count = 0;
  std::uint64_t mention_count = 0;
  std::uint64_t unread_count = 0;
  bool is_muted = false;
  bool is_direct = false;
  std::string avatar_url;
  std::string dm_avatar_url;
  std::string dm_user_id;
  std::string latest_event_body;
  std::string latest_event_sender_name;
  std::string latest_event_kind;
  std::string latest_event_sticker_url;
  std::string latest_event_image_url;
  std::uint64_t last_activity_ms = 0;
  bool is_space = false;
  bool is_call_room = false;
  bool is_favourite = false;
  bool is_low_priority = false;
  std::string topic_html;
  std::string language;
  bool is_encrypted = false;
  bool call_active = false;
  std::vector<std::string> call_participant_ids;
  std::string call_summary;
  bool is_bridged = false;
  // The user chose to treat this bridged room as not bridged.
  bool bridge_override = false;
  std::string bridge_network_name;
  std::string bridge_network_avatar_url;
  bool bridge_supports_threads = false;
  std::string history_visibility;
  std::string join_rule;
  bool guest_access = false;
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
  std::string inviter_name;
  std::string inviter_avatar_url;
  std::uint64_t invited_at_ms = 0;
  std::string reason;

  friend bool operator==(const InviteInfo&, const InviteInfo&) = default;
};

struct KnockedRoomInfo {
  std::string room_id;
  std::string room_name;
  std::string avatar_url;
  std::string topic;
  std::uint64_t knocked_at_ms = 0;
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

// A room the user has not joined, as its summary JSON describes it.
struct RoomSummary {
  std::string room_id;
  std::string canonical_alias;
  std::string name;
  std::string topic;
  std::string avatar_url;
  std::uint32_t num_joined_members = 0;
  std::string join_rule;
  bool world_readable = false;
  bool guest_can_join = false;
  std::string encryption;
  bool is_space = false;
  bool is_call_room = false;
  std::string membership;

  friend bool operator==(const RoomSummary&, const RoomSummary&) = default;

  // The default summary for empty, malformed or id-less input. Does not
  // read "guest_can_join" or "encryption".
  static RoomSummary from_json(std::string_view text);
};

PinnedEvent from_ffi(const morvane_ffi::PinnedEvent& p);
RoomInfo from_ffi(const morvane_ffi::RoomInfo& r);
InviteInfo from_ffi(const morvane_ffi::InviteInfo& i);
KnockedRoomInfo from_ffi(const morvane_ffi::KnockedRoomInfo& k);
KnockRequestInfo from_ffi(const morvane_ffi::KnockRequestInfo& k);
ThreadInfo from_ffi(const morvane_ffi::ThreadInfo& t);

extern template std::vector<PinnedEvent> ffi_vec(const std::vector<morvane_ffi::PinnedEvent>&);
extern template std::vector<RoomInfo> ffi_vec(const std::vector<morvane_ffi::RoomInfo>&);
extern template std::vector<InviteInfo> ffi_vec(const std::vector<morvane_ffi::InviteInfo>&);
extern template std::vector<KnockedRoomInfo> ffi_vec(const std::vector<morvane_ffi::KnockedRoomInfo>&);
extern template std::vector<KnockRequestInfo> ffi_vec(const std::vector<morvane_ffi::KnockRequestInfo>&);
extern template std::vector<ThreadInfo> ffi_vec(const std::vector<morvane_ffi::ThreadInfo>&);

}  // namespace morvane
