#include <gtest/gtest.h>

#include <vector>

#include "client/room_list/backfill_previews.hpp"

namespace morvane_sdk_ffi::client::backfill {
namespace {

TEST(BackfillPreviews, FillOnlyMissingPreviewsAndKeepTheLaterTime) {
  BackfillPreviews stored;
  stored.by_room["!empty:hs"] = {"image", "", "", "mxc://hs/i", "Bob", 900};
  stored.by_room["!has:hs"] = {"text", "old", "", "", "Ann", 50};
  stored.by_room["!none:hs"] = {"", "", "", "", "", 70};

  std::vector<morvane_ffi::RoomInfo> rooms(4);
  rooms[0].room_id = "!empty:hs";
  rooms[0].last_activity_ms = 100;
  rooms[1].room_id = "!has:hs";
  rooms[1].latest_event_kind = "text";
  rooms[1].latest_event_body = "new";
  rooms[1].last_activity_ms = 200;
  rooms[2].room_id = "!none:hs";
  rooms[2].last_activity_ms = 10;
  rooms[3].room_id = "!other:hs";
  rooms[3].last_activity_ms = 5;
  apply_backfill_previews(rooms, stored);

  EXPECT_EQ(rooms[0].latest_event_kind, "image");
  EXPECT_EQ(rooms[0].latest_event_image_url, "mxc://hs/i");
  EXPECT_EQ(rooms[0].latest_event_sender_name, "Bob");
  EXPECT_EQ(rooms[0].last_activity_ms, 900u);
  EXPECT_EQ(rooms[1].latest_event_body, "new") << "a record's own preview wins";
  EXPECT_EQ(rooms[1].last_activity_ms, 200u);
  EXPECT_EQ(rooms[2].latest_event_kind, "") << "an empty stored preview fills nothing";
  EXPECT_EQ(rooms[2].last_activity_ms, 70u);
  EXPECT_EQ(rooms[3].last_activity_ms, 5u);
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::backfill
