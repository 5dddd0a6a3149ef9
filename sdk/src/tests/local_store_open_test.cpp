#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/app_cache_db.hpp"
#include "client/search/search_db.hpp"
#include "client/thread_read_db.hpp"
#include "matrix/testing/temp_dir.hpp"

namespace morvane_sdk_ffi::client::backfill {
namespace {

using matrix::store::Database;
using matrix::testing::TempDir;

constexpr std::array<std::uint8_t, 32> kKey = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3,
                                               2, 3, 8, 4, 6, 2, 6, 4, 3, 3, 8, 3, 2, 7, 9, 5};

using Opener = std::function<std::optional<Database>(const std::filesystem::path&, StoreKeyView)>;

struct StoreFile {
  const char* file;
  Opener open;
};

const std::vector<StoreFile>& store_files() {
  static const std::vector<StoreFile> files = {
      {kAppCacheFileName, [](const auto& folder, auto key) { return open_app_cache_db(folder, key); }},
      {search::kSearchIndexFileName, [](const auto& folder, auto key) { return open_search_db(folder, key); }},
      {kThreadReadFileName, [](const auto& folder, auto key) { return open_thread_read_db(folder, key); }},
  };
  return files;
}

std::set<std::string> schema_names(Database& db, const char* type) {
  std::set<std::string> names;
  auto stmt = db.prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%'");
  EXPECT_TRUE(stmt.ok());
  EXPECT_TRUE(stmt->bind(1, std::string_view(type)).ok());
  while (*stmt->step()) names.insert(stmt->column_text(0));
  return names;
}

std::vector<std::string> columns_of(Database& db, const std::string& table) {
  std::vector<std::string> names;
  auto stmt = db.prepare("PRAGMA table_info(" + table + ")");
  EXPECT_TRUE(stmt.ok());
  while (*stmt->step()) names.push_back(stmt->column_text(1));
  return names;
}

std::int64_t single_int(Database& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt.ok()) << sql;
  auto row = stmt->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  return stmt->column_int64(0);
}

void run(Database& db, const std::string& sql) { ASSERT_TRUE(db.exec(sql).ok()) << sql; }

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

std::int64_t now_secs() { return static_cast<std::int64_t>(std::time(nullptr)); }

TEST(LocalStoreOpen, AFreshFolderGetsTheWholeSchemaOwnerOnly) {
  TempDir dir;
  {
    auto db = open_app_cache_db(dir.path(), kKey);
    ASSERT_TRUE(db);
    EXPECT_EQ(schema_names(*db, "table"),
              (std::set<std::string>{"backfill_ts", "media_backoff", "room_summary_backoff", "room_summary_cache",
                                     "presence_forbidden", "bridge_status", "room_image_pack_cache",
                                     "room_export_progress", "room_media", "room_media_seeded"}));
    EXPECT_TRUE(schema_names(*db, "index").contains("idx_room_media_room_ts"));
    EXPECT_EQ(columns_of(*db, "bridge_status"), (std::vector<std::string>{"room_id", "is_bridged", "network_name",
                                                                           "network_avatar_url", "cap_threads",
                                                                           "checked_at"}));
    EXPECT_EQ(single_int(*db, "PRAGMA user_version"), 1);
  }
  {
    auto db = open_search_db(dir.path(), kKey);
    ASSERT_TRUE(db);
    const auto tables = schema_names(*db, "table");
    for (const char* t : {"message_index", "message_fts", "search_state"}) EXPECT_TRUE(tables.contains(t)) << t;
    EXPECT_EQ(schema_names(*db, "trigger"), (std::set<std::string>{"message_ai", "message_ad", "message_au"}));
    EXPECT_TRUE(schema_names(*db, "index").contains("idx_msg_room"));
    EXPECT_EQ(columns_of(*db, "message_index").back(), "thread_root_id");
    EXPECT_EQ(single_int(*db, "SELECT COUNT(*) FROM search_state WHERE id = 0 AND backfill_done = 0"), 1);
  }
  {
    auto db = open_thread_read_db(dir.path(), kKey);
    ASSERT_TRUE(db);
    EXPECT_EQ(schema_names(*db, "table"), (std::set<std::string>{"thread_read_marker"}));
    EXPECT_EQ(columns_of(*db, "thread_read_marker"), (std::vector<std::string>{"room_id", "root_id", "ts_ms"}));
  }
  for (const auto& store : store_files()) EXPECT_EQ(mode_of(dir.path() / store.file), 0600u) << store.file;
}

TEST(LocalStoreOpen, ReopeningKeepsRowsAndNarrowsAWidenedFile) {
  TempDir dir;
  {
    auto cache = open_app_cache_db(dir.path(), kKey);
    auto index = open_search_db(dir.path(), kKey);
    auto threads = open_thread_read_db(dir.path(), kKey);
    ASSERT_TRUE(cache && index && threads);
    upsert_presence_forbidden_conn(*cache, "@hidden:hs");
    run(*cache, "INSERT INTO backfill_ts (room_id, ts_ms) VALUES ('!r:hs', 1234)");
    run(*index, "INSERT INTO message_index (event_id, room_id, ts, body) VALUES ('$e', '!r:hs', 5, 'kitchen sink')");
    upsert_thread_read_marker_conn(*threads, "!r:hs", "$root", 77);
  }
  for (const auto& store : store_files()) ::chmod((dir.path() / store.file).c_str(), 0644);

  auto cache = open_app_cache_db(dir.path(), kKey);
  auto index = open_search_db(dir.path(), kKey);
  auto threads = open_thread_read_db(dir.path(), kKey);
  ASSERT_TRUE(cache && index && threads);
  EXPECT_EQ(load_presence_forbidden_conn(*cache), std::vector<std::string>{"@hidden:hs"});
  // The backfill reset ran at the first open only.
  EXPECT_EQ(single_int(*cache, "SELECT ts_ms FROM backfill_ts WHERE room_id = '!r:hs'"), 1234);
  EXPECT_EQ(single_int(*index, "SELECT COUNT(*) FROM message_fts WHERE message_fts MATCH 'sink'"), 1);
  EXPECT_EQ(load_thread_read_markers_conn(*threads), (std::vector<ThreadReadRow>{{"!r:hs", "$root", 77}}));
  for (const auto& store : store_files()) EXPECT_EQ(mode_of(dir.path() / store.file), 0600u) << store.file;
}

TEST(LocalStoreOpen, ADamagedOrUnopenableFileGivesNoConnection) {
  struct Damage {
    const char* name;
    std::function<void(const std::filesystem::path&)> apply;
    bool other_key = false;
  };
  const std::vector<Damage> damages = {
      {"garbage bytes",
       [](const std::filesystem::path& p) { std::ofstream(p) << std::string(8192, '\x5a'); }},
      {"a folder in its place", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
      {"a store sealed with another key", [](const std::filesystem::path&) {}, true},
  };
  auto other = kKey;
  other[7] ^= 0x40;
  for (const auto& store : store_files()) {
    for (const auto& damage : damages) {
      TempDir dir;
      const auto path = dir.path() / store.file;
      if (damage.other_key) {
        ASSERT_TRUE(store.open(dir.path(), other)) << store.file;
      }
      damage.apply(path);
      EXPECT_FALSE(store.open(dir.path(), kKey)) << store.file << ": " << damage.name;
    }
  }
}

TEST(LocalStoreOpen, AnOlderAppCacheGainsItsNewColumnsAndKeepsItsRows) {
  TempDir dir;
  {
    auto db = Database::open(dir.path() / kAppCacheFileName, kKey);
    ASSERT_TRUE(db.ok());
    run(*db, "CREATE TABLE bridge_status (room_id TEXT NOT NULL PRIMARY KEY, is_bridged INTEGER NOT NULL)");
    run(*db, "INSERT INTO bridge_status VALUES ('!b:hs', 1)");
    run(*db,
        "CREATE TABLE room_export_progress (room_id TEXT NOT NULL PRIMARY KEY, out_path TEXT NOT NULL, format TEXT "
        "NOT NULL, oldest_event_id TEXT NOT NULL, oldest_ts_ms INTEGER NOT NULL, events_written INTEGER NOT NULL, "
        "segments_written INTEGER NOT NULL, updated_at_secs INTEGER NOT NULL)");
    run(*db, "INSERT INTO room_export_progress VALUES ('!x:hs', '/out', 'html', '$old', 5, 10, 1, " +
                 std::to_string(now_secs()) + ")");
    // Backfill times from before the version marker are dropped once.
    run(*db, "CREATE TABLE backfill_ts (room_id TEXT NOT NULL PRIMARY KEY, ts_ms INTEGER NOT NULL)");
    run(*db, "INSERT INTO backfill_ts VALUES ('!old:hs', 99)");
  }
  auto db = open_app_cache_db(dir.path(), kKey);
  ASSERT_TRUE(db);
  EXPECT_EQ(columns_of(*db, "bridge_status"), (std::vector<std::string>{"room_id", "is_bridged", "network_name",
                                                                         "network_avatar_url", "cap_threads",
                                                                         "checked_at"}));
  EXPECT_EQ(single_int(*db, "SELECT COUNT(*) FROM bridge_status WHERE room_id = '!b:hs' AND network_name IS NULL "
                            "AND cap_threads IS NULL AND checked_at IS NULL"),
            1);
  EXPECT_EQ(single_int(*db, "SELECT stop_at_ts_ms FROM room_export_progress WHERE room_id = '!x:hs'"), 0);
  EXPECT_EQ(single_int(*db, "SELECT COUNT(*) FROM backfill_ts"), 0);
  run(*db, "INSERT INTO backfill_ts VALUES ('!new:hs', 5)");
  db.reset();

  db = open_app_cache_db(dir.path(), kKey);
  ASSERT_TRUE(db);
  EXPECT_EQ(columns_of(*db, "room_export_progress").size(), 9u);
  EXPECT_EQ(single_int(*db, "SELECT COUNT(*) FROM backfill_ts"), 1);
}

TEST(LocalStoreOpen, RowsOlderThanThirtyDaysArePrunedAtOpen) {
  TempDir dir;
  constexpr std::int64_t kThirtyDays = 2592000;
  const std::int64_t now = now_secs();
  const auto stale = std::to_string(now - kThirtyDays - 120);
  const auto recent = std::to_string(now - kThirtyDays + 120);
  {
    auto db = open_app_cache_db(dir.path(), kKey);
    ASSERT_TRUE(db);
    run(*db, "INSERT INTO media_backoff VALUES ('mxc://hs/old', 3, " + stale + "), ('mxc://hs/new', 1, " + recent +
                 ")");
    run(*db, "INSERT INTO room_summary_backoff VALUES ('!old:hs', 2, " + stale + "), ('!new:hs', 2, " + recent + ")");
    run(*db, "INSERT INTO room_summary_cache VALUES ('!old:hs', '{}', " + stale + "), ('!new:hs', '{}', " + recent +
                 ")");
    run(*db, "INSERT INTO room_export_progress VALUES ('!old:hs', '/o', 'txt', '$a', 1, 1, 1, " + stale +
                 ", 0), ('!new:hs', '/o', 'txt', '$a', 1, 1, 1, " + recent + ", 0)");
    // Never pruned, however old.
    run(*db, "INSERT INTO room_image_pack_cache VALUES ('!old:hs', 'k', '', " + stale + ")");
  }
  auto db = open_app_cache_db(dir.path(), kKey);
  ASSERT_TRUE(db);
  EXPECT_EQ(single_int(*db, "SELECT COUNT(*) FROM media_backoff WHERE url = 'mxc://hs/new'"), 1);
  for (const char* table : {"media_backoff", "room_summary_backoff", "room_summary_cache", "room_export_progress"})
    EXPECT_EQ(single_int(*db, std::string("SELECT COUNT(*) FROM ") + table), 1) << table;
  EXPECT_EQ(single_int(*db, "SELECT COUNT(*) FROM room_image_pack_cache"), 1);
}

TEST(LocalStoreOpen, TheSearchTablesFollowInsertsUpdatesAndDeletes) {
  TempDir dir;
  auto db = open_search_db(dir.path(), kKey);
  ASSERT_TRUE(db);
  const auto hits = [&](const char* query) {
    return single_int(*db, std::string("SELECT COUNT(*) FROM message_fts WHERE message_fts MATCH '") + query + "'");
  };
  run(*db, "INSERT INTO message_index (event_id, room_id, ts, body) VALUES ('$a', '!r:hs', 1, 'Meet at the café')");
  EXPECT_EQ(hits("cafe"), 1) << "diacritics are folded";
  run(*db, "UPDATE message_index SET body = 'see you tomorrow' WHERE event_id = '$a'");
  EXPECT_EQ(hits("cafe"), 0);
  EXPECT_EQ(hits("tomorrow"), 1);
  run(*db, "DELETE FROM message_index WHERE event_id = '$a'");
  EXPECT_EQ(hits("tomorrow"), 0);
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::backfill
