#include "client/room_info_order.hpp"

#include <algorithm>

namespace morvane_sdk_ffi::client::room_list {

bool room_info_before(const morvane_ffi::RoomInfo& a, const morvane_ffi::RoomInfo& b) {
  const bool a_hot = a.notification_count != 0 || a.mention_count != 0;
  const bool b_hot = b.notification_count != 0 || b.mention_count != 0;
  if (a_hot != b_hot) return a_hot;
  if (a.last_activity_ms != b.last_activity_ms) return a.last_activity_ms > b.last_activity_ms;
  // std::string compares its chars as unsigned bytes.
  return a.room_id < b.room_id;
}

void sort_room_infos(std::vector<morvane_ffi::RoomInfo>& rooms) {
  std::stable_sort(rooms.begin(), rooms.end(), room_info_before);
}

void sort_pinned_events(std::vector<morvane_ffi::PinnedEvent>& pinned) {
  std::stable_sort(pinned.begin(), pinned.end(), [](const morvane_ffi::PinnedEvent& a, const morvane_ffi::PinnedEvent& b) {
    return a.timestamp_ms > b.timestamp_ms;
  });
}

}  // namespace morvane_sdk_ffi::client::room_list
