#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "matrix/api/api_client.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/sync/sliding_sync.hpp"
#include "matrix/testing/fault_server.hpp"

using namespace std::chrono_literals;

namespace matrix {
namespace {

using nlohmann::json;
using testing::CannedResponse;
using testing::FaultServer;

constexpr const char* kSync = "/_matrix/client/unstable/org.matrix.simplified_msc3575/sync";

CannedResponse answer(json body) { return CannedResponse::json(200, std::move(body)); }

class SlidingSyncTest : public ::testing::Test {
 protected:
  SlidingSyncTest() {
    api.set_session(Session{server.url(), "@me:hs", "DEV", "token", std::nullopt});
    SlidingSyncListConfig all;
    all.ranges = {{0, 9}};
    all.timeline_limit = 1;
    sync.set_list("all", all);
    sync.set_poll_timeout(5s);
  }

  // Waits (bounded) until the server has seen `n` sync requests.
  bool wait_for_hits(std::size_t n) {
    for (int i = 0; i < 1000 && server.hits(kSync) < n; ++i) std::this_thread::sleep_for(5ms);
    return server.hits(kSync) >= n;
  }

  // The client drops a cancelled transfer shortly after the canceller
  // resumes, so this waits (bounded) for it to go.
  bool wait_for_no_transfers() {
    for (int i = 0; i < 1000 && http->transfers_in_flight() != 0; ++i) std::this_thread::sleep_for(5ms);
    return http->transfers_in_flight() == 0;
  }

  static std::string query_of(const testing::RecordedRequest& r) {
    auto q = r.target.find('?');
    return q == std::string::npos ? "" : r.target.substr(q + 1);
  }

  Runtime rt;
  FaultServer server;
  std::shared_ptr<http::HttpClient> http = std::make_shared<http::HttpClient>(rt.executor());
  ApiClient api{http, server.url()};
  SlidingSync sync{api, "main"};
};

TEST_F(SlidingSyncTest, PosAdvancesOnlyFromProcessedAnswers) {
  server.on_sequence(kSync, {answer({{"pos", "1"}, {"extensions", {{"to_device", {{"next_batch", "td1"}}}}}}),
                             CannedResponse::malformed_json(),
                             answer({{"pos", "2"}})});
  sync.set_extensions(SlidingSyncExtensionsConfig{ToDeviceExtensionConfig{}, E2eeExtensionConfig{}, {}, {}, {}});

  auto first = rt.block_on(sync.sync_once());
  ASSERT_TRUE(first.ok()) << first.error().describe();
  EXPECT_EQ(sync.pos(), "1");
  EXPECT_EQ(sync.to_device_since(), "td1");

  auto broken = rt.block_on(sync.sync_once());
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().kind, ErrorKind::Parse);
  EXPECT_EQ(sync.pos(), "1") << "a response that was not processed must not move pos";

  ASSERT_TRUE(rt.block_on(sync.sync_once()).ok());
  EXPECT_EQ(sync.pos(), "2");

  auto sent = server.requests(kSync);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(query_of(sent[0]), "timeout=5000");
  EXPECT_EQ(query_of(sent[1]), "pos=1&timeout=5000");
  EXPECT_EQ(query_of(sent[2]), "pos=1&timeout=5000");
  auto body = json::parse(sent[2].body);
  EXPECT_EQ(body["conn_id"], "main");
  EXPECT_EQ(body["lists"]["all"]["ranges"], json::parse("[[0,9]]"));
  EXPECT_EQ(body["extensions"]["to_device"]["since"], "td1");
}

TEST_F(SlidingSyncTest, UnknownPosResetsTheConnectionAndStartsOver) {
  server.on_sequence(kSync, {answer({{"pos", "1"}, {"extensions", {{"to_device", {{"next_batch", "td1"}}}}}}),
                             CannedResponse::matrix_error(400, "M_UNKNOWN_POS", "Unknown position"),
                             answer({{"pos", "fresh"}})});
  sync.set_extensions(SlidingSyncExtensionsConfig{ToDeviceExtensionConfig{}, {}, {}, {}, {}});

  auto first = rt.block_on(sync.sync_once());
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(first->connection_reset);

  auto second = rt.block_on(sync.sync_once());
  ASSERT_TRUE(second.ok()) << second.error().describe();
  EXPECT_TRUE(second->connection_reset);
  EXPECT_EQ(second->response.pos, "fresh");
  EXPECT_EQ(sync.pos(), "fresh");
  EXPECT_EQ(sync.reset_count(), 1u);

  auto sent = server.requests(kSync);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(query_of(sent[1]), "pos=1&timeout=5000");
  EXPECT_EQ(query_of(sent[2]), "timeout=5000");
  // The to-device position is the device's, not the connection's.
  EXPECT_EQ(json::parse(sent[2].body)["extensions"]["to_device"]["since"], "td1");
}

TEST_F(SlidingSyncTest, UnknownPosTwiceInARowIsReturned) {
  server.on_sequence(kSync, {answer({{"pos", "1"}}), CannedResponse::matrix_error(400, "M_UNKNOWN_POS", "gone")});
  ASSERT_TRUE(rt.block_on(sync.sync_once()).ok());
  auto r = rt.block_on(sync.sync_once());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is("M_UNKNOWN_POS"));
  EXPECT_EQ(server.hits(kSync), 3u) << "one reset per call, no loop";
  EXPECT_FALSE(sync.pos().has_value());
}

TEST_F(SlidingSyncTest, ChangingParametersCancelsAndResendsWithTheSamePos) {
  server.on_sequence(kSync, {answer({{"pos", "1"}}),
                             CannedResponse::slow(10s, answer({{"pos", "stale"}})),
                             answer({{"pos", "2"}})});
  ASSERT_TRUE(rt.block_on(sync.sync_once()).ok());

  auto job = rt.spawn(sync.sync_once());
  ASSERT_TRUE(wait_for_hits(2));
  RoomSubscription sub;
  sub.timeline_limit = 20;
  sync.subscribe_room("!open:hs", sub);

  auto r = job.wait();
  ASSERT_TRUE(r.ok()) << r.error().describe();
  EXPECT_EQ(r->response.pos, "2");
  EXPECT_EQ(sync.pos(), "2");
  EXPECT_TRUE(wait_for_no_transfers()) << "the superseded request must be cancelled, not left waiting";
  auto sent = server.requests(kSync);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(query_of(sent[1]), "pos=1&timeout=5000");
  EXPECT_EQ(query_of(sent[2]), "pos=1&timeout=5000");
  EXPECT_FALSE(json::parse(sent[1].body)["room_subscriptions"].contains("!open:hs"));
  EXPECT_EQ(json::parse(sent[2].body)["room_subscriptions"]["!open:hs"]["timeline_limit"], 20);
}

TEST_F(SlidingSyncTest, ConcurrentCallsTakeTurns) {
  server.on_sequence(kSync, {CannedResponse::slow(200ms, answer({{"pos", "1"}})), answer({{"pos", "2"}})});
  auto a = rt.spawn(sync.sync_once());
  auto b = rt.spawn(sync.sync_once());
  auto ra = a.wait();
  auto rb = b.wait();
  ASSERT_TRUE(ra.ok()) << ra.error().describe();
  ASSERT_TRUE(rb.ok()) << rb.error().describe();
  std::set<std::string> positions{ra->response.pos, rb->response.pos};
  EXPECT_EQ(positions, (std::set<std::string>{"1", "2"}));
  auto sent = server.requests(kSync);
  ASSERT_EQ(sent.size(), 2u);
  // The second request went out only after the first answer was applied.
  EXPECT_EQ(query_of(sent[0]), "timeout=5000");
  EXPECT_EQ(query_of(sent[1]), "pos=1&timeout=5000");
  EXPECT_EQ(sync.pos(), "2");
}

TEST_F(SlidingSyncTest, AbortedCallGivesTheTurnBack) {
  server.on_sequence(kSync, {CannedResponse::slow(10s, answer({{"pos", "never"}})), answer({{"pos", "1"}})});
  auto job = rt.spawn(sync.sync_once());
  ASSERT_TRUE(wait_for_hits(1));
  job.abort();
  auto aborted = job.wait();
  ASSERT_FALSE(aborted.ok());
  EXPECT_TRUE(aborted.error().is_cancelled());
  EXPECT_FALSE(sync.pos().has_value());
  EXPECT_TRUE(wait_for_no_transfers());

  auto next = rt.block_on(sync.sync_once());
  ASSERT_TRUE(next.ok()) << next.error().describe();
  EXPECT_EQ(sync.pos(), "1");
}

TEST_F(SlidingSyncTest, RunPublishesUpdatesUntilStopped) {
  server.on_sequence(kSync, {answer({{"pos", "1"}}), answer({{"pos", "2"}}),
                             CannedResponse::slow(10s, answer({{"pos", "never"}}))});
  Channel<SlidingSyncUpdate> updates;
  CancelToken stop;
  auto job = rt.spawn(sync.run(updates, stop));

  auto first = rt.block_on(updates.receive());
  auto second = rt.block_on(updates.receive());
  ASSERT_TRUE(first.ok() && first->has_value());
  ASSERT_TRUE(second.ok() && second->has_value());
  EXPECT_EQ((*first)->response.pos, "1");
  EXPECT_EQ((*second)->response.pos, "2");
  ASSERT_TRUE(wait_for_hits(3));

  stop.cancel();
  auto ended = job.wait();
  EXPECT_TRUE(ended.ok()) << ended.error().describe();
  EXPECT_TRUE(updates.is_closed());
  EXPECT_EQ(sync.pos(), "2");
  EXPECT_TRUE(wait_for_no_transfers());
}

TEST_F(SlidingSyncTest, RunEndsWithTheFirstError) {
  server.on_sequence(kSync, {answer({{"pos", "1"}}), CannedResponse::matrix_error(403, "M_FORBIDDEN", "no")});
  Channel<SlidingSyncUpdate> updates;
  auto ended = rt.block_on(sync.run(updates, CancelToken{}));
  ASSERT_FALSE(ended.ok());
  EXPECT_TRUE(ended.error().is("M_FORBIDDEN"));
  EXPECT_EQ(updates.size(), 1u);
  EXPECT_TRUE(updates.is_closed());
}

}  // namespace
}  // namespace matrix
