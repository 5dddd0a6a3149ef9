#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "matrix/base/latest_event.hpp"
#include "matrix/base/room_display_name.hpp"
#include "matrix/base/room_state_event.hpp"
#include "matrix/base/unread_counts.hpp"

namespace matrix {

enum class RoomState { Joined, Invited, Knocked, Left, Banned };

// Whether the room has m.room.encryption. Unknown until the room's state was
// synced (an invite's stripped state can only say yes).
enum class EncryptionState { Unknown, Encrypted, NotEncrypted };

// From m.room.tombstone: the room that replaces this one.
struct RoomTombstone {
  std::string successor_room_id;  // content.replacement_room
  std::string reason;             // content.body, empty when none

  friend bool operator==(const RoomTombstone&, const RoomTombstone&) = default;
};

// From m.room.create content.predecessor: the room this one replaced.
struct RoomPredecessor {
  std::string room_id;
  std::optional<std::string> event_id;  // the old room's tombstone event

  friend bool operator==(const RoomPredecessor&, const RoomPredecessor&) = default;
};

// Our own current m.room.member event, as far as we hold it.
struct OwnMembershipDetails {
  std::string membership;            // "invite", "knock", "join", ...
  std::string sender;                // the inviter of an invite
  std::optional<std::string> reason;  // none when absent or redacted
  std::optional<std::int64_t> timestamp_ms;  // none for stripped state
  // content.is_direct of an invite's stripped member event
  bool is_direct_invite = false;
  StateEventForm form = StateEventForm::Full;

  friend bool operator==(const OwnMembershipDetails&, const OwnMembershipDetails&) = default;
};

// A point-in-time copy of what the sync told us about a room.
struct RoomInfo {
  std::string room_id;
  RoomState state = RoomState::Joined;
  std::optional<std::string> name;  // the server's room name field, as given
  std::optional<bool> is_dm;        // the server's flag (from m.direct)
  std::optional<std::int64_t> joined_count;
  std::optional<std::int64_t> invited_count;
  // The server's counts as it last sent them; see `unread` for what to show.
  std::optional<std::int64_t> notification_count;
  std::optional<std::int64_t> highlight_count;
  // The server's bump_stamp as given: it can go down and rooms can tie.
  std::optional<std::int64_t> bump_stamp;
  std::optional<std::string> prev_batch;

  // Computed from the state below, the heroes and the member counts.
  RoomDisplayName display_name;
  std::vector<RoomHero> heroes;  // as the server last sent them, us excluded
  std::optional<std::string> topic;
  std::optional<std::string> avatar_url;  // mxc URI
  std::optional<std::string> canonical_alias;
  std::optional<std::string> room_type;   // m.room.create content.type
  bool is_space = false;                  // room_type "m.space"
  EncryptionState encryption = EncryptionState::Unknown;
  std::optional<std::string> join_rule;           // as written, custom words included
  std::optional<std::string> history_visibility;  // as written
  std::optional<std::string> guest_access;        // as written
  std::optional<RoomTombstone> tombstone;
  std::optional<RoomPredecessor> predecessor;
  // The identifiers under which the account's m.direct lists this room,
  // sorted; they are usually but not always user ids.
  std::vector<std::string> direct_targets;
  // io.element.functional_members content.service_members; none without the event.
  std::optional<std::vector<std::string>> service_members;
  // Client-side counts, see UnreadTracker.
  UnreadCounts unread;
  LatestEventValue latest_event;
  std::optional<OwnMembershipDetails> own_membership;

  bool is_tombstoned() const { return tombstone.has_value(); }
  bool is_encrypted() const { return encryption == EncryptionState::Encrypted; }
  // Invited: the is_direct of our stripped invite; otherwise m.direct names
  // the room (or, before any m.direct arrived, the server says it is a DM).
  bool is_direct() const;
  // joined + invited, from the server's counts.
  std::uint64_t active_members_count() const;
};

}  // namespace matrix
