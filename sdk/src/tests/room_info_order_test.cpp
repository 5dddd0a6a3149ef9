#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/room_info_order.hpp"

namespace morvane_sdk_ffi::client::room_list {
namespace {

morvane_ffi::RoomInfo room(std::string id, std::uint64_t notes, std::uint64_t mentions, std::uint64_t activity) {
  morvane_ffi::RoomInfo r;
  r.room_id = std::move(id);
  r.notification_count = notes;
  r.mention_count = mentions;
  r.unread_count = notes + mentions + 5;
  r.last_activity_ms = activity;
  return r;
}

std::vector<std::string> ids(const std::vector<morvane_ffi::RoomInfo>& rooms) {
  std::vector<std::string> out;
  for (const auto& r : rooms) out.push_back(r.room_id);
  return out;
}

TEST(SortRoomInfos, UnreadFirstThenNewestThenId) {
  std::vector<morvane_ffi::RoomInfo> rooms = {
      room("!quiet-old:hs", 0, 0, 100),
      room("!quiet-new:hs", 0, 0, 900),
      room("!mention:hs", 0, 2, 50),
      room("!notes:hs", 3, 0, 60),
      room("!b-tie:hs", 0, 0, 500),
      room("!a-tie:hs", 0, 0, 500),
      room("!never:hs", 0, 0, 0),
  };
  // Unread messages alone (no notifications or mentions) do not lift a room.
  rooms[0].unread_count = 40;
  sort_room_infos(rooms);
  EXPECT_EQ(ids(rooms), (std::vector<std::string>{"!notes:hs", "!mention:hs", "!quiet-new:hs", "!a-tie:hs",
                                                  "!b-tie:hs", "!quiet-old:hs", "!never:hs"}));
  std::vector<morvane_ffi::RoomInfo> none;
  sort_room_infos(none);
  EXPECT_TRUE(none.empty());
}

TEST(SortPinnedEvents, NewestFirstKeepingTies) {
  std::vector<morvane_ffi::PinnedEvent> pins = {
      {"$old", "A", "a", 10}, {"$tie1", "B", "b", 50}, {"$new", "C", "c", 90}, {"$tie2", "D", "d", 50}, {"$neg", "E", "e", -1},
  };
  sort_pinned_events(pins);
  std::vector<std::string> order;
  for (const auto& p : pins) order.push_back(p.event_id);
  EXPECT_EQ(order, (std::vector<std::string>{"$new", "$tie1", "$tie2", "$old", "$neg"}));
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::room_list
