#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "client/client_ffi.hpp"
#include "matrix/api/api_client.hpp"
#include "matrix/client/client.hpp"
#include "matrix/sync/sliding_sync.hpp"
#include "matrix/testing/test_homeserver.hpp"
#include "morvane_ffi/client_ffi.hpp"

using namespace std::chrono_literals;

namespace morvane_sdk_ffi::client {
namespace {

// Syncs until aborted: the first answer comes at once, every later request is
// held open by the server for the whole poll time.
// Counts the answers and notes the end; job handles must not outlive the
// runtime, so the test watches the job through this.
struct SyncProgress {
  std::atomic<int> answers{0};
  std::atomic<bool> ended{false};
};

asio::awaitable<void> sync_forever(std::shared_ptr<matrix::ApiClient> api, std::shared_ptr<SyncProgress> progress) {
  struct MarkEnd {
    SyncProgress& p;
    ~MarkEnd() { p.ended = true; }
  } mark{*progress};
  matrix::SlidingSync sync(*api, "teardown-test");
  matrix::SlidingSyncListConfig all;
  all.ranges = {{0, 20}};
  all.timeline_limit = 1;
  sync.set_list("all", all);
  for (;;) {
    auto update = co_await sync.sync_once();
    if (!update.ok()) co_return;
    ++progress->answers;
  }
}

TEST(EngineTeardownHomeserver, DestroyingASyncingEngineReturnsWithinItsBounds) {
  MORVANE_REQUIRE_HOMESERVER(url);
  auto box = morvane_ffi::client_create("warn", "");
  auto& engine = static_cast<ClientFfi&>(*box);

  matrix::ClientBuilder builder;
  builder.server_name_or_homeserver_url(url).http_client(engine.http_client());
  auto client = engine.runtime().block_on(builder.build());
  ASSERT_TRUE(client.ok()) << client.error().full_text();
  auto api = (*client)->api_ptr();
  auto session = engine.runtime().block_on(
      api->register_user(matrix::testing::unique_name("teardown"), "teardown-password", "Morvane test"));
  ASSERT_TRUE(session.ok()) << session.error().describe();
  engine.install_client(std::move(*client));
  EXPECT_EQ(box->user_id(), session->user_id);

  auto progress = std::make_shared<SyncProgress>();
  engine.runtime().spawn(sync_forever(api, progress));
  api.reset();
  // Past the first answer the next request is a long poll held by the server.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (progress->answers < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_GE(progress->answers, 1);
  std::this_thread::sleep_for(200ms);
  ASSERT_FALSE(progress->ended);

  const auto start = std::chrono::steady_clock::now();
  box.reset();
  const auto took = std::chrono::steady_clock::now() - start;
  // 10 s for a call teardown plus 15 s for the stores are the only waits a
  // teardown may spend.
  EXPECT_LT(took, 25s);
  EXPECT_TRUE(progress->ended);
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
