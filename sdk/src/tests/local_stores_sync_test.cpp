#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "client/client_ffi.hpp"
#include "matrix/runtime/time.hpp"
#include "matrix/testing/temp_dir.hpp"
#include "tests/sync_background_fixture.hpp"

namespace morvane_sdk_ffi::client {
namespace {

using matrix::testing::FaultServer;
using matrix::testing::TempDir;
using testing::eventually;
using testing::SignedInEngine;

constexpr std::array<std::uint8_t, 32> kKey = {5, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                               15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
constexpr const char* kSeenMedia = "3:mxc://hs.example/seen";

std::unique_ptr<morvane_ffi::EventHandlerBridge> sink(SignedInEngine& s) {
  return std::make_unique<morvane_ffi::EventHandlerBridge>(s.slot);
}

bool slot_open(backfill::StoreSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.db.has_value();
}

bool media_seen(ClientFfi& engine) {
  std::lock_guard lock(engine.media_fetched()->mutex);
  return engine.media_fetched()->cache.contains(kSeenMedia);
}

void remember_media(ClientFfi& engine) {
  std::lock_guard lock(engine.media_fetched()->mutex);
  engine.media_fetched()->cache.insert(kSeenMedia);
}

// Stores as an earlier run of the program left them.
void seed_stores(const std::filesystem::path& folder) {
  auto cache = backfill::open_app_cache_db(folder, kKey);
  ASSERT_TRUE(cache);
  ASSERT_TRUE(cache->exec("INSERT INTO backfill_ts VALUES ('!bf:hs.example', 4242)").ok());
  backfill::upsert_presence_forbidden_conn(*cache, "@hidden:hs.example");
  backfill::upsert_presence_forbidden_conn(*cache, "not a user id");
  auto threads = backfill::open_thread_read_db(folder, kKey);
  ASSERT_TRUE(threads);
  backfill::upsert_thread_read_marker_conn(*threads, "!r:hs.example", "$root", 77);
  backfill::upsert_thread_read_marker_conn(*threads, "!r:hs.example", "$unread", 0);
  backfill::upsert_thread_read_marker_conn(*threads, "bad room", "$root", 12);
}

std::map<backfill::ThreadReadMarkers::Key, std::uint64_t> markers_of(ClientFfi& engine) {
  std::shared_lock lock(engine.thread_read_markers()->mutex);
  return engine.thread_read_markers()->by_thread;
}

TEST(LocalStoresAtSyncStart, TheThreeStoresOpenAndTheirContentIsLoaded) {
  FaultServer server;
  TempDir dir;
  seed_stores(dir.path());
  SignedInEngine s(server.url(), dir.path().string());
  ASSERT_TRUE(s.client);
  auto& engine = s.engine();
  s.box->set_store_key(kKey);
  remember_media(engine);

  s.box->start_sync(sink(s));

  EXPECT_TRUE(slot_open(*engine.app_cache_db()));
  EXPECT_TRUE(slot_open(*engine.search_index_db()));
  EXPECT_TRUE(slot_open(*engine.thread_read_db()));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "search_index.db"));
  EXPECT_FALSE(media_seen(engine)) << "the delivered-media cache starts empty";
  {
    std::lock_guard lock(engine.backfill_previews()->mutex);
    ASSERT_TRUE(engine.backfill_previews()->by_room.contains("!bf:hs.example"));
    EXPECT_EQ(engine.backfill_previews()->by_room["!bf:hs.example"].timestamp_ms, 4242u);
  }
  {
    std::lock_guard lock(engine.presence_forbidden()->mutex);
    EXPECT_EQ(engine.presence_forbidden()->users, (std::unordered_set<std::string>{"@hidden:hs.example"}));
  }
  EXPECT_EQ(markers_of(engine),
            (std::map<backfill::ThreadReadMarkers::Key, std::uint64_t>{{{"!r:hs.example", "$root"}, 77}}));
  s.box->stop_sync();
}

TEST(LocalStoresAtSyncStart, AnUnopenableAppCacheLeavesItsSlotEmptyAndTheOthersOpen) {
  FaultServer server;
  TempDir dir;
  SignedInEngine s(server.url(), dir.path().string());
  ASSERT_TRUE(s.client);
  auto& engine = s.engine();
  s.box->set_store_key(kKey);
  // An earlier start left a connection; this start closes it first.
  TempDir elsewhere;
  engine.app_cache_db()->db = backfill::open_app_cache_db(elsewhere.path(), kKey);
  ASSERT_TRUE(slot_open(*engine.app_cache_db()));
  std::filesystem::create_directory(dir.path() / "app_cache.db");
  engine.backfill_previews()->by_room["!mem:hs.example"].timestamp_ms = 11;
  engine.presence_forbidden()->users.insert("@mem:hs.example");

  s.box->start_sync(sink(s));

  EXPECT_FALSE(slot_open(*engine.app_cache_db()));
  EXPECT_TRUE(slot_open(*engine.search_index_db()));
  EXPECT_TRUE(slot_open(*engine.thread_read_db()));
  {
    std::lock_guard lock(engine.backfill_previews()->mutex);
    EXPECT_EQ(engine.backfill_previews()->by_room.size(), 1u);
    EXPECT_EQ(engine.backfill_previews()->by_room["!mem:hs.example"].timestamp_ms, 11u);
  }
  {
    std::lock_guard lock(engine.presence_forbidden()->mutex);
    EXPECT_EQ(engine.presence_forbidden()->users, (std::unordered_set<std::string>{"@mem:hs.example"}));
  }
  s.box->stop_sync();
}

TEST(LocalStoresAtSyncStart, WithoutAStoreKeyNothingIsOpenedOrWritten) {
  FaultServer server;
  TempDir dir;
  SignedInEngine s(server.url(), dir.path().string());
  ASSERT_TRUE(s.client);
  auto& engine = s.engine();
  remember_media(engine);

  s.box->start_sync(sink(s));

  EXPECT_FALSE(slot_open(*engine.app_cache_db()));
  EXPECT_FALSE(slot_open(*engine.search_index_db()));
  EXPECT_FALSE(slot_open(*engine.thread_read_db()));
  for (const char* file : {"app_cache.db", "search_index.db", "thread_read_state.db"})
    EXPECT_FALSE(std::filesystem::exists(dir.path() / file)) << file;
  EXPECT_FALSE(media_seen(engine));
  s.box->stop_sync();
}

TEST(LocalStoresAtSyncStart, AClientWithoutAUserIdTouchesNoStoreAndKeepsTheMediaCache) {
  TempDir dir;
  auto box = morvane_ffi::client_create("warn", "");
  auto& engine = static_cast<ClientFfi&>(*box);
  box->set_data_dir(dir.path().string());
  box->set_store_key(kKey);
  matrix::ClientBuilder builder;
  builder.server_name_or_homeserver_url("https://hs.example").http_client(engine.http_client());
  auto client = engine.runtime().block_on(builder.build());
  ASSERT_TRUE(client.ok());
  engine.install_client(*client);
  TempDir elsewhere;
  engine.search_index_db()->db = backfill::open_search_db(elsewhere.path(), kKey);
  remember_media(engine);

  testing::ReportRecorder recorder;
  box->start_sync(std::make_unique<morvane_ffi::EventHandlerBridge>(std::make_shared<morvane_ffi::HandlerSlot>(&recorder)));

  EXPECT_TRUE(slot_open(*engine.search_index_db())) << "not closed";
  EXPECT_FALSE(slot_open(*engine.app_cache_db()));
  EXPECT_FALSE(slot_open(*engine.thread_read_db()));
  EXPECT_TRUE(media_seen(engine));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  box->stop_sync();
}

asio::awaitable<void> forever() {
  for (;;) co_await matrix::sleep_for(std::chrono::hours(1));
}

TEST(LocalStoresAtSyncStop, RunningMediaTasksAndExportsAreAbortedAndForgotten) {
  FaultServer server;
  SignedInEngine s(server.url());
  ASSERT_TRUE(s.client);
  auto& engine = s.engine();
  s.box->start_sync(sink(s));

  auto grouped = engine.runtime().spawn(forever());
  auto keyed = engine.runtime().spawn(forever());
  auto exporting = engine.runtime().spawn(forever());
  media::register_media_task(engine.media_tasks()->by_group, 9, 1, TaskAbortHandle(grouped));
  media::register_keyed_media_task(engine.media_tasks()->by_key, "stream:mxc://hs.example/v", 2,
                                   TaskAbortHandle(keyed));
  {
    std::lock_guard lock(engine.room_exports()->mutex);
    engine.room_exports()->by_request[5].task = TaskAbortHandle(exporting);
  }

  s.box->stop_sync();

  EXPECT_TRUE(eventually([&] { return grouped.is_finished() && keyed.is_finished() && exporting.is_finished(); }));
  EXPECT_TRUE(engine.media_tasks()->by_group.tasks.empty());
  EXPECT_TRUE(engine.media_tasks()->by_key.tasks.empty());
  EXPECT_TRUE(engine.room_exports()->by_request.empty());
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
