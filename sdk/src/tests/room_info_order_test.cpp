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

TEST(SortRoomInfos, TiesFallBackToIdBytesAndKeepInputOrder) {
  struct Case {
    const char* what;
    std::vector<morvane_ffi::RoomInfo> rooms;
    std::vector<std::string> expected;
  };
  auto named = [](std::string id, std::string name, std::uint64_t notes, std::uint64_t activity) {
    auto r = room(std::move(id), notes, 0, activity);
    r.display_name = std::move(name);
    return r;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"one", {room("!x:hs", 0, 0, 1)}, {"!x:hs"}},
      {"mention beats a newer quiet room", {room("!quiet:hs", 0, 0, 900), room("!m:hs", 0, 1, 10)}, {"!m:hs", "!quiet:hs"}},
      {"upper case sorts before lower case", {room("!ab:hs", 0, 0, 5), room("!aB:hs", 0, 0, 5)}, {"!aB:hs", "!ab:hs"}},
      {"prefix first", {room("!ab:hs2", 0, 0, 5), room("!ab:hs", 0, 0, 5)}, {"!ab:hs", "!ab:hs2"}},
      {"non-ASCII bytes sort after ASCII", {room("!\xc3\xa9:hs", 0, 0, 5), room("!z:hs", 0, 0, 5)}, {"!z:hs", "!\xc3\xa9:hs"}},
      {"no activity last, by id", {room("!b:hs", 0, 0, 0), room("!a:hs", 0, 0, 0), room("!c:hs", 0, 0, 1)},
       {"!c:hs", "!a:hs", "!b:hs"}},
  };
  for (auto c : cases) {
    sort_room_infos(c.rooms);
    EXPECT_EQ(ids(c.rooms), c.expected) << c.what;
  }
  // Equal keys: the sort is stable, so the second copy stays second.
  std::vector<morvane_ffi::RoomInfo> twins = {named("!t:hs", "first", 2, 7), named("!t:hs", "second", 1, 7),
                                              named("!t:hs", "third", 3, 7)};
  sort_room_infos(twins);
  EXPECT_EQ(twins[0].display_name, "first");
  EXPECT_EQ(twins[1].display_name, "second");
  EXPECT_EQ(twins[2].display_name, "third");
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::room_list
