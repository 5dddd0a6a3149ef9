#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/history_export/export_registry.hpp"
#include "client/media/fetched_cache.hpp"
#include "client/media/task_registries.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/runtime/time.hpp"
#include "matrix/testing/eventually.hpp"

namespace morvane_sdk_ffi::client::media {
namespace {

using matrix::testing::eventually;

TEST(MediaFetchedCache, KeysLeaveInInsertionOrderPastTheCapacity) {
  MediaFetchedCache cache(3);
  for (const char* key : {"1:a", "1:b", "1:c"}) cache.insert(key);
  // Used again, "1:a" keeps its place: eviction follows insertion only.
  cache.insert("1:a");
  cache.insert("1:d");
  EXPECT_FALSE(cache.contains("1:a"));
  for (const char* key : {"1:b", "1:c", "1:d"}) EXPECT_TRUE(cache.contains(key)) << key;
  EXPECT_EQ(cache.size(), 3u);

  cache.remove("1:c");
  cache.remove("1:never");
  cache.insert("1:e");
  cache.insert("1:f");
  EXPECT_FALSE(cache.contains("1:b")) << "the removed key no longer counts towards the order";
  EXPECT_TRUE(cache.contains("1:d"));
  EXPECT_TRUE(cache.contains("1:f"));
}

TEST(MediaFetchedCache, ClearEmptiesKeysAndOrder) {
  MediaFetchedCache cache(2);
  cache.insert("3:mxc://hs/a");
  cache.insert("3:mxc://hs/b");
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_FALSE(cache.contains("3:mxc://hs/a"));
  // A stale order entry would evict one of these.
  cache.insert("3:mxc://hs/c");
  cache.insert("3:mxc://hs/d");
  EXPECT_TRUE(cache.contains("3:mxc://hs/c"));
  EXPECT_TRUE(cache.contains("3:mxc://hs/d"));
}

TEST(MediaFetchedCache, TheKeyIsKindColonSourceAsGiven) {
  EXPECT_EQ(media_fetched_key(3, "mxc://server/abc"), "3:mxc://server/abc");
  EXPECT_EQ(media_fetched_key(0, "!room:hs"), "0:!room:hs");
  EXPECT_EQ(media_fetched_key(2, R"({"url":"mxc://hs/x"})"), R"(2:{"url":"mxc://hs/x"})");
  EXPECT_EQ(SharedMediaFetchedCache{}.cache.capacity(), kMediaFetchedCapacity);
}

asio::awaitable<void> forever() {
  for (;;) co_await matrix::sleep_for(std::chrono::hours(1));
}
asio::awaitable<void> at_once() { co_return; }

class MediaTaskRegistriesTest : public ::testing::Test {
 protected:
  matrix::JoinHandle<void> start() { return runtime.spawn(forever()); }
  matrix::Runtime runtime;
};

TEST_F(MediaTaskRegistriesTest, GroupZeroIsNoGroupAndFinishedTasksArePruned) {
  MediaTaskRegistries registries;
  auto ungrouped = start();
  register_media_task(registries.by_group, 0, 1, TaskAbortHandle(ungrouped));
  EXPECT_TRUE(registries.by_group.tasks.empty());

  auto done = runtime.spawn(at_once());
  ASSERT_TRUE(eventually([&] { return done.is_finished(); }));
  register_media_task(registries.by_group, 7, 2, TaskAbortHandle(done));
  auto running = start();
  register_media_task(registries.by_group, 7, 3, TaskAbortHandle(running));
  ASSERT_EQ(registries.by_group.tasks[7].size(), 1u);
  EXPECT_EQ(registries.by_group.tasks[7][0].task_id, 3u);

  abort_all_media_tasks(registries);
  EXPECT_TRUE(eventually([&] { return running.is_finished(); }));
  ungrouped.abort();
}

TEST_F(MediaTaskRegistriesTest, CancellingAGroupAbortsOnlyThatGroup) {
  MediaTaskRegistries registries;
  auto a1 = start(), a2 = start(), b = start();
  register_media_task(registries.by_group, 1, 10, TaskAbortHandle(a1));
  register_media_task(registries.by_group, 1, 11, TaskAbortHandle(a2));
  register_media_task(registries.by_group, 2, 12, TaskAbortHandle(b));

  abort_media_group(registries.by_group, 1);
  EXPECT_TRUE(eventually([&] { return a1.is_finished() && a2.is_finished(); }));
  EXPECT_FALSE(registries.by_group.tasks.contains(1));
  EXPECT_FALSE(b.is_finished());
  b.abort();
}

TEST_F(MediaTaskRegistriesTest, AbortingAllEmptiesBothTables) {
  MediaTaskRegistries registries;
  auto grouped = start(), keyed = start(), keyed_too = start();
  register_media_task(registries.by_group, 4, 1, TaskAbortHandle(grouped));
  register_keyed_media_task(registries.by_key, "preview:https://a.example", 2, TaskAbortHandle(keyed));
  register_keyed_media_task(registries.by_key, "preview:https://a.example", 3, TaskAbortHandle(keyed_too));
  ASSERT_EQ(registries.by_key.tasks["preview:https://a.example"].size(), 2u);

  abort_all_media_tasks(registries);
  EXPECT_TRUE(registries.by_group.tasks.empty());
  EXPECT_TRUE(registries.by_key.tasks.empty());
  EXPECT_TRUE(eventually([&] { return grouped.is_finished() && keyed.is_finished() && keyed_too.is_finished(); }));
}

TEST_F(MediaTaskRegistriesTest, AbortingAllExportsEmptiesTheRegistry) {
  history_export::RoomExports exports;
  auto first = start(), second = start();
  exports.by_request[1].task = TaskAbortHandle(first);
  exports.by_request[2].task = TaskAbortHandle(second);
  history_export::abort_all_exports(exports);
  EXPECT_TRUE(exports.by_request.empty());
  EXPECT_TRUE(eventually([&] { return first.is_finished() && second.is_finished(); }));
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::media
