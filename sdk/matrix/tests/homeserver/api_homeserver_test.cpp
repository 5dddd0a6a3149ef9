#include <gtest/gtest.h>

#include <memory>

#include "matrix/api/api_client.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/sync/sliding_sync.hpp"
#include "matrix/testing/test_homeserver.hpp"

using namespace std::chrono_literals;

namespace matrix {
namespace {

using nlohmann::json;

// Tokens are compared with EXPECT_TRUE so that a failure never prints them.
class HomeserverApiTest : public ::testing::Test {
 protected:
  std::unique_ptr<ApiClient> client(const std::string& url) { return std::make_unique<ApiClient>(http, url); }

  // A new account, signed in on the returned client.
  std::unique_ptr<ApiClient> registered(const std::string& url, const std::string& localpart,
                                        const std::string& password) {
    auto api = client(url);
    auto session = rt.block_on(api->register_user(localpart, password, "Morvane test"));
    EXPECT_TRUE(session.ok()) << session.error().describe();
    return api;
  }

  // The first event in `events` with this id, or null.
  static const json* find_event(const std::vector<json>& events, const std::string& event_id) {
    for (const auto& e : events)
      if (e.value("event_id", "") == event_id) return &e;
    return nullptr;
  }

  Runtime rt;
  std::shared_ptr<http::HttpClient> http = std::make_shared<http::HttpClient>(rt.executor());
};

TEST_F(HomeserverApiTest, VersionsAdvertiseSimplifiedSlidingSync) {
  MORVANE_REQUIRE_HOMESERVER(url);
  auto api = client(url);
  auto versions = rt.block_on(api->versions());
  ASSERT_TRUE(versions.ok()) << versions.error().describe();
  EXPECT_FALSE(versions->versions.empty());
  EXPECT_TRUE(versions->has_unstable_feature("org.matrix.simplified_msc3575"));
}

TEST_F(HomeserverApiTest, TextMessageReachesTheOtherUserBySyncAndHistory) {
  MORVANE_REQUIRE_HOMESERVER(url);
  const std::string password = "pw-" + testing::unique_name("a");
  const std::string alice_name = testing::unique_name("alice");
  auto bob = registered(url, testing::unique_name("bob"), "bob-password");
  ASSERT_TRUE(registered(url, alice_name, password)->session().has_value());
  ASSERT_TRUE(bob->session().has_value());

  // Alice signs in anew with her password, asking for a refresh token.
  auto alice = client(url);
  auto session = rt.block_on(alice->login_password(alice_name, password, "Morvane test"));
  ASSERT_TRUE(session.ok()) << session.error().describe();
  EXPECT_TRUE(session->refresh_token.has_value());
  const std::string alice_id = session->user_id;
  const std::string bob_id = bob->session()->user_id;

  CreateRoomOptions options;
  options.name = "Morvane test room";
  options.preset = RoomPreset::PrivateChat;
  auto room = rt.block_on(alice->create_room(options));
  ASSERT_TRUE(room.ok()) << room.error().describe();
  ASSERT_TRUE(rt.block_on(alice->invite(*room, bob_id, std::string("test"))).ok());
  auto joined = rt.block_on(bob->join(*room));
  ASSERT_TRUE(joined.ok()) << joined.error().describe();
  EXPECT_EQ(*joined, *room);

  const std::string txn = alice->new_txn_id();
  auto event_id = rt.block_on(alice->send_text(*room, "hello from morvane", txn));
  ASSERT_TRUE(event_id.ok()) << event_id.error().describe();
  // The same transaction is the same event.
  auto again = rt.block_on(alice->send_text(*room, "hello from morvane", txn));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *event_id);

  SlidingSync sync(*bob, "test");
  SlidingSyncListConfig all;
  all.ranges = {{0, 19}};
  all.required_state = {{"m.room.name", ""}};
  all.timeline_limit = 5;
  sync.set_list("all", all);
  sync.set_poll_timeout(1s);
  const json* seen = nullptr;
  SlidingSyncResponse last;
  for (int i = 0; i < 10 && !seen; ++i) {
    auto update = rt.block_on(sync.sync_once());
    ASSERT_TRUE(update.ok()) << update.error().describe();
    last = std::move(update->response);
    if (auto it = last.rooms.find(*room); it != last.rooms.end()) seen = find_event(it->second.timeline, *event_id);
  }
  ASSERT_NE(seen, nullptr) << "the message never arrived by sliding sync";
  EXPECT_EQ((*seen)["sender"], alice_id);
  EXPECT_EQ((*seen)["content"]["body"], "hello from morvane");
  EXPECT_EQ((*seen)["content"]["msgtype"], "m.text");
  EXPECT_GE(last.lists.at("all").count, 1);

  auto page = rt.block_on(bob->messages(*room, MessagesQuery{std::nullopt, std::nullopt, Direction::Backward, 10,
                                                             json{{"types", {"m.room.message"}}}}));
  ASSERT_TRUE(page.ok()) << page.error().describe();
  const json* in_history = find_event(page->chunk, *event_id);
  ASSERT_NE(in_history, nullptr);
  EXPECT_EQ((*in_history)["sender"], alice_id);
  EXPECT_EQ((*in_history)["content"]["body"], "hello from morvane");
  EXPECT_EQ(page->chunk.size(), 1u) << "the filter keeps only messages";
}

TEST_F(HomeserverApiTest, WrongPasswordIsForbiddenAndNotEchoed) {
  MORVANE_REQUIRE_HOMESERVER(url);
  const std::string name = testing::unique_name("carol");
  ASSERT_TRUE(registered(url, name, "right-password")->session().has_value());
  const std::string wrong = "wrong-" + testing::unique_name("pw");
  auto api = client(url);
  auto r = rt.block_on(api->login_password(name, wrong));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::Http);
  EXPECT_TRUE(r.error().is("M_FORBIDDEN")) << r.error().describe();
  EXPECT_EQ(r.error().http_status, 403);
  EXPECT_EQ(r.error().describe().find(wrong), std::string::npos);
  EXPECT_EQ(r.error().message.find(wrong), std::string::npos);
  EXPECT_FALSE(api->session().has_value());
}

TEST_F(HomeserverApiTest, LogoutInvalidatesTheTokens) {
  MORVANE_REQUIRE_HOMESERVER(url);
  auto api = registered(url, testing::unique_name("dave"), "dave-password");
  auto before = api->session();
  ASSERT_TRUE(before.has_value());
  ASSERT_TRUE(before->refresh_token.has_value());
  ASSERT_TRUE(rt.block_on(api->whoami()).ok());

  ASSERT_TRUE(rt.block_on(api->logout()).ok());
  EXPECT_FALSE(api->session().has_value());

  // The old tokens, refresh token included, are dead: the automatic refresh
  // fails and the original rejection comes back.
  api->set_session(before);
  auto r = rt.block_on(api->whoami());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is("M_UNKNOWN_TOKEN")) << r.error().describe();
  EXPECT_EQ(r.error().http_status, 401);
  EXPECT_TRUE(api->session() == before) << "the failed refresh must leave the session alone";
}

TEST_F(HomeserverApiTest, RefreshGivesAWorkingNewToken) {
  MORVANE_REQUIRE_HOMESERVER(url);
  auto api = registered(url, testing::unique_name("erin"), "erin-password");
  auto before = api->session();
  ASSERT_TRUE(before.has_value());

  auto refreshed = rt.block_on(api->refresh());
  ASSERT_TRUE(refreshed.ok()) << refreshed.error().describe();
  EXPECT_TRUE(refreshed->access_token != before->access_token);
  EXPECT_TRUE(api->session() == *refreshed);
  auto me = rt.block_on(api->whoami());
  ASSERT_TRUE(me.ok()) << me.error().describe();
  EXPECT_EQ(me->user_id, before->user_id);
  EXPECT_EQ(me->device_id, before->device_id);
}

TEST_F(HomeserverApiTest, RejectedTokenIsRefreshedAutomatically) {
  MORVANE_REQUIRE_HOMESERVER(url);
  auto api = registered(url, testing::unique_name("frank"), "frank-password");
  auto session = *api->session();
  session.access_token = "syt_not_a_real_token";
  api->set_session(session);
  auto watcher = api->subscribe_session();

  auto me = rt.block_on(api->whoami());
  ASSERT_TRUE(me.ok()) << me.error().describe();
  EXPECT_EQ(me->user_id, session.user_id);
  auto now = api->session();
  ASSERT_TRUE(now.has_value());
  EXPECT_TRUE(now->access_token != session.access_token);
  auto published = watcher.borrow();
  ASSERT_TRUE(published.has_value());
  EXPECT_TRUE(published->access_token == now->access_token) << "the refreshed session was not published";
}

TEST_F(HomeserverApiTest, SlidingSyncStartsOverWhenTheServerForgetsTheConnection) {
  MORVANE_REQUIRE_HOMESERVER(url);
  auto api = registered(url, testing::unique_name("gina"), "gina-password");
  CreateRoomOptions options;
  options.name = "reset room";
  auto room = rt.block_on(api->create_room(options));
  ASSERT_TRUE(room.ok());

  SlidingSyncListConfig all;
  all.ranges = {{0, 9}};
  all.timeline_limit = 1;
  SlidingSync first(*api, "shared");
  first.set_list("all", all);
  first.set_poll_timeout(0ms);
  auto start = rt.block_on(first.sync_once());
  ASSERT_TRUE(start.ok()) << start.error().describe();
  EXPECT_TRUE(start->response.rooms.count(*room));

  // Another instance starting the same connection replaces it on the server.
  SlidingSync second(*api, "shared");
  second.set_list("all", all);
  ASSERT_TRUE(rt.block_on(second.sync_once()).ok());

  auto again = rt.block_on(first.sync_once());
  ASSERT_TRUE(again.ok()) << again.error().describe();
  EXPECT_TRUE(again->connection_reset);
  EXPECT_EQ(first.reset_count(), 1u);
  ASSERT_TRUE(again->response.rooms.count(*room));
  EXPECT_TRUE(again->response.rooms.at(*room).initial) << "a fresh connection sends rooms in full";
}

}  // namespace
}  // namespace matrix
