#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace matrix {

// Why a room's information changed, as bits, so a room list can decide
// whether to re-sort or only redraw.
enum RoomInfoNotableUpdateReason : std::uint32_t {
  kRoomUpdateRecencyStamp = 1u << 0,
  kRoomUpdateLatestEvent = 1u << 1,
  // Our read receipt moved or the unread counts changed.
  kRoomUpdateReadReceipt = 1u << 2,
  // m.marked_unread of the room's account data.
  kRoomUpdateUnreadMarker = 1u << 3,
  kRoomUpdateMembership = 1u << 4,
  kRoomUpdateDisplayName = 1u << 5,
  kRoomUpdateActiveServiceMembers = 1u << 6,
  // Some other part of the room's information (state, tags, flags) changed.
  kRoomUpdateNone = 1u << 7,
  kRoomUpdateFullyRead = 1u << 8,
  kRoomUpdateHeroes = 1u << 9,
  kRoomUpdateAllReasons = (1u << 10) - 1,

  // Older names.
  kRoomUpdateUnreadCounts = kRoomUpdateReadReceipt,
  kRoomUpdateOther = kRoomUpdateNone,
};

struct RoomInfoNotableUpdate {
  std::string room_id;
  std::uint32_t reasons = 0;
};

// What one sync answer brought to a room's events, for consumers of the
// event cache (timelines, room-list previews).
struct RoomEventCacheUpdate {
  std::string room_id;
  std::size_t new_timeline_events = 0;
  // The server skipped events before these (a gap), or started the room over.
  bool limited = false;
  bool reset = false;
  bool ephemeral = false;     // typing or receipts
  bool account_data = false;  // room account data
  // Events of earlier answers decrypted now that their room key came; the
  // timeline handlers have just had them in their decrypted form.
  std::vector<std::string> late_decrypted_event_ids;
};

}  // namespace matrix
