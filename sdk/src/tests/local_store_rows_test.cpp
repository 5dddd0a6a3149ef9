#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "client/app_cache_db.hpp"
#include "client/thread_read_db.hpp"
#include "matrix/testing/temp_dir.hpp"

namespace morvane_sdk_ffi::client::backfill {
namespace {

using matrix::testing::TempDir;

constexpr std::array<std::uint8_t, 32> kKey = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6,
                                               7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2};

void run(matrix::store::Database& db, const std::string& sql) { ASSERT_TRUE(db.exec(sql).ok()) << sql; }

TEST(ThreadReadRows, OnlyPositiveTimesOfValidIdsAreKeptAndTheLaterRowWins) {
  const std::vector<ThreadReadRow> rows = {
      {"!room:hs", "$kept", 10},
      {"!room:hs", "$zero", 0},
      {"!room:hs", "$negative", -5},
      {"room-without-bang", "$root", 10},
      {"!room:hs", "no-dollar", 10},
      {"!room:hs", "$", 10},
      {"!room:hs", "$has space", 10},
      {"!room:hs", "$twice", 30},
      {"!room:hs", "$twice", 20},
      {"!room:hs", "$legacy:hs.example", 40},
      {"!other:hs", "$kept", 50},
  };
  std::map<ThreadReadMarkers::Key, std::uint64_t> markers;
  markers[{"!earlier:hs", "$loaded"}] = 5;
  apply_thread_read_rows(markers, rows);

  const std::map<ThreadReadMarkers::Key, std::uint64_t> expected = {
      {{"!earlier:hs", "$loaded"}, 5},    {{"!room:hs", "$kept"}, 10},   {{"!room:hs", "$twice"}, 20},
      {{"!room:hs", "$legacy:hs.example"}, 40}, {{"!other:hs", "$kept"}, 50},
  };
  EXPECT_EQ(markers, expected);
}

TEST(ThreadReadRows, EventIdShapes) {
  struct Case {
    const char* text;
    bool valid;
  };
  for (const auto& c : std::vector<Case>{{"$abcDEF123-_", true},
                                         {"$opaque:hs.example", true},
                                         {"", false},
                                         {"$", false},
                                         {"abc", false},
                                         {"$:hs", false},
                                         {"$abc:", false},
                                         {"$tab\there", false}}) {
    EXPECT_EQ(is_event_id(c.text), c.valid) << c.text;
  }
  EXPECT_FALSE(is_event_id("$" + std::string(255, 'a'))) << "longer than 255 bytes";
}

TEST(ThreadReadRows, MarkersOnlyMoveForwardAndUnreadableRowsAreSkipped) {
  TempDir dir;
  auto db = open_thread_read_db(dir.path(), kKey);
  ASSERT_TRUE(db);
  upsert_thread_read_marker_conn(*db, "!r:hs", "$a", 100);
  upsert_thread_read_marker_conn(*db, "!r:hs", "$a", 60);
  upsert_thread_read_marker_conn(*db, "!r:hs", "$b", 10);
  upsert_thread_read_marker_conn(*db, "!r:hs", "$b", 90);
  upsert_thread_read_marker_conn(*db, "!r:hs", "$gone", 5);
  delete_thread_read_marker_conn(*db, "!r:hs", "$gone");
  run(*db, "INSERT INTO thread_read_marker VALUES ('!r:hs', '$text-time', 'soon')");

  auto rows = load_thread_read_markers_conn(*db);
  std::sort(rows.begin(), rows.end(), [](const auto& l, const auto& r) { return l.root_id < r.root_id; });
  EXPECT_EQ(rows, (std::vector<ThreadReadRow>{{"!r:hs", "$a", 100}, {"!r:hs", "$b", 90}}));
}

TEST(BackfillTimes, StoredTimesSeedOnlyRoomsWithoutAnEntry) {
  TempDir dir;
  auto db = open_app_cache_db(dir.path(), kKey);
  ASSERT_TRUE(db);
  run(*db, "INSERT INTO backfill_ts VALUES ('!new:hs', 500), ('!known:hs', 900), ('!zero:hs', 0), "
           "('!negative:hs', -3), ('!text:hs', 'later')");

  BackfillPreviews previews;
  previews.by_room["!known:hs"] = {"text", "hello", "", "", "Ann", 100};
  load_backfill_ts_conn(*db, previews);

  ASSERT_EQ(previews.by_room.size(), 2u);
  EXPECT_EQ(previews.by_room["!new:hs"].timestamp_ms, 500u);
  EXPECT_EQ(previews.by_room["!new:hs"].kind, "");
  // What this session found stays as it is.
  EXPECT_EQ(previews.by_room["!known:hs"].timestamp_ms, 100u);
  EXPECT_EQ(previews.by_room["!known:hs"].text, "hello");
}

TEST(KnownRoomPacks, ReplacingARoomsPacksLeavesOtherRoomsAlone) {
  TempDir dir;
  auto db = open_app_cache_db(dir.path(), kKey);
  ASSERT_TRUE(db);
  upsert_known_room_pack(*db, "!a:hs", "old", "Old pack", 10);
  upsert_known_room_pack(*db, "!b:hs", "keep", "Kept", 10);

  replace_known_room_packs(*db, "!a:hs", {{"cats", "Cats"}, {"unnamed", std::nullopt}}, 20);
  auto packs = read_known_room_packs(*db);
  std::sort(packs.begin(), packs.end(), [](const auto& l, const auto& r) { return l.state_key < r.state_key; });
  EXPECT_EQ(packs, (std::vector<KnownRoomPack>{{"!a:hs", "cats", "Cats"}, {"!b:hs", "keep", "Kept"},
                                                {"!a:hs", "unnamed", ""}}));

  replace_known_room_packs(*db, "!a:hs", {}, 30);
  EXPECT_EQ(read_known_room_packs(*db), (std::vector<KnownRoomPack>{{"!b:hs", "keep", "Kept"}}));
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::backfill
