#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/room_list/room_list_fingerprint.hpp"

namespace morvane_sdk_ffi::client::room_list {
namespace {

morvane_ffi::RoomInfo room(std::string id, std::uint64_t activity) {
  morvane_ffi::RoomInfo r;
  r.room_id = std::move(id);
  r.display_name = "Room " + r.room_id;
  r.last_activity_ms = activity;
  r.pinned_events = {{"$p1", "Ann", "first pin", 10}, {"$p2", "Bo", "second pin", 5}};
  return r;
}

std::vector<morvane_ffi::RoomInfo> sample() {
  auto quiet = room("!quiet:hs", 100);
  quiet.unread_count = 3;
  auto muted = room("!muted:hs", 50);
  muted.is_muted = true;
  muted.unread_count = 2;
  return {quiet, muted, room("!new:hs", 900)};
}

TEST(RoomListFingerprint, EmptyAndOrderIndependent) {
  EXPECT_TRUE(room_list_fingerprint({}).empty());
  EXPECT_EQ(room_list_fingerprint({}), room_list_fingerprint({}));
  auto rooms = sample();
  auto reversed = std::vector<morvane_ffi::RoomInfo>(rooms.rbegin(), rooms.rend());
  auto print = room_list_fingerprint(rooms);
  EXPECT_EQ(print, room_list_fingerprint(reversed));
  ASSERT_EQ(print.size(), 3u);
  EXPECT_EQ(print[0].room_id, "!new:hs");
  EXPECT_EQ(print[0].pinned_summary, "$p1\x02" "first pin\x01$p2\x02second pin");
  EXPECT_TRUE(print[1].unread_unmuted);
  EXPECT_FALSE(print[2].unread_unmuted);  // muted
}

TEST(RoomListFingerprint, WhichChangesCount) {
  struct Case {
    const char* what;
    std::function<void(std::vector<morvane_ffi::RoomInfo>&)> change;
    bool differs;
  };
  const std::vector<Case> cases = {
      {"unread 3 -> 4", [](auto& r) { r[0].unread_count = 4; }, false},
      {"unread 0 -> 1", [](auto& r) { r[2].unread_count = 1; }, true},
      {"muted unread changes", [](auto& r) { r[1].unread_count = 9; }, false},
      {"muted unread to zero", [](auto& r) { r[1].unread_count = 0; }, false},
      {"notifications 1 -> 2",
       [](auto& r) {
         r[0].notification_count = 2;
         r[0].unread_count = 5;
       },
       true},
      {"mentions appear", [](auto& r) { r[1].mention_count = 1; }, true},
      {"favourite alone", [](auto& r) { r[0].is_favourite = true; }, false},
      {"counterpart id alone", [](auto& r) { r[0].dm_user_id = "@x:hs"; }, false},
      {"bridge fields alone",
       [](auto& r) {
         r[0].is_bridged = true;
         r[0].bridge_network_name = "Net";
         r[0].bridge_network_avatar_url = "mxc://hs/n";
         r[0].bridge_supports_threads = true;
       },
       false},
      {"via and alias",
       [](auto& r) {
         r[0].canonical_alias = "#a:hs";
         r[0].predecessor_room_id = "!old:hs";
         r[0].predecessor_via = {"hs"};
         r[0].successor_via = {"hs"};
         r[0].successor_reason = "moved";
       },
       false},
      {"pin body", [](auto& r) { r[0].pinned_events[0].body = "edited"; }, true},
      {"pin sender", [](auto& r) { r[0].pinned_events[0].sender_name = "Other"; }, false},
      {"pin time", [](auto& r) { r[0].pinned_events[0].timestamp_ms = 99; }, false},
      {"pin order", [](auto& r) { std::swap(r[0].pinned_events[0], r[0].pinned_events[1]); }, true},
      {"name", [](auto& r) { r[2].display_name = "Renamed"; }, true},
      {"preview sender", [](auto& r) { r[2].latest_event_sender_name = "Bob"; }, true},
      {"successor joined", [](auto& r) { r[2].successor_joined = true; }, true},
      {"space children", [](auto& r) { r[2].space_child_ids = "!a:hs"; }, true},
  };
  const auto before = room_list_fingerprint(sample());
  for (const auto& c : cases) {
    auto rooms = sample();
    c.change(rooms);
    EXPECT_EQ(room_list_fingerprint(rooms) != before, c.differs) << c.what;
  }
}

TEST(RoomListFingerprint, NewMessageMovesTheKey) {
  auto rooms = sample();
  const auto before = room_list_fingerprint(rooms);
  rooms[0].last_activity_ms = 1000;  // "!quiet:hs" is now the newest
  const auto after = room_list_fingerprint(rooms);
  EXPECT_EQ(after[0].room_id, "!quiet:hs");
  EXPECT_EQ(after[0].last_activity_ms, 1000u);
  EXPECT_EQ(before[1].room_id, "!quiet:hs");
}

TEST(RoomListFingerprint, PrefixIdComesFirstOnTies) {
  auto print = room_list_fingerprint({room("!abc:hs.x", 5), room("!abc:hs", 5)});
  EXPECT_EQ(print[0].room_id, "!abc:hs");
  EXPECT_EQ(print[1].room_id, "!abc:hs.x");
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::room_list
