#include "client/room_list/backfill_previews.hpp"

#include <algorithm>

namespace morvane_sdk_ffi::client::backfill {

void apply_backfill_previews(std::vector<morvane_ffi::RoomInfo>& rooms, BackfillPreviews& previews) {
  std::lock_guard lock(previews.mutex);
  if (previews.by_room.empty()) return;
  for (auto& room : rooms) {
    auto it = previews.by_room.find(room.room_id);
    if (it == previews.by_room.end()) continue;
    const auto& stored = it->second;
    if (room.latest_event_kind.empty() && !stored.kind.empty()) {
      room.latest_event_kind = stored.kind;
      room.latest_event_body = stored.text;
      room.latest_event_sticker_url = stored.sticker_source;
      room.latest_event_image_url = stored.image_source;
      room.latest_event_sender_name = stored.sender;
    }
    room.last_activity_ms = std::max(room.last_activity_ms, stored.timestamp_ms);
  }
}

}  // namespace morvane_sdk_ffi::client::backfill
