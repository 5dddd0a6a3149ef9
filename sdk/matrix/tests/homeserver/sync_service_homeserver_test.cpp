#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "matrix/testing/eventually.hpp"
#include "matrix/api/url.hpp"
#include "matrix/client/client.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/sync/sync_service.hpp"
#include "matrix/testing/fault_server.hpp"
#include "matrix/testing/test_homeserver.hpp"

using namespace std::chrono_literals;

namespace matrix {
namespace {

using nlohmann::json;

template <class Pred>
bool eventually(Pred pred) {
  return testing::eventually(pred, std::chrono::seconds(30));
}

class SyncServiceHomeserverTest : public ::testing::Test {
 protected:
  std::shared_ptr<Client> new_client(const std::string& url) {
    auto built = rt.block_on(ClientBuilder().server_name_or_homeserver_url(url).http_client(http).build());
    EXPECT_TRUE(built.ok()) << built.error().describe();
    return built.ok() ? *built : nullptr;
  }

  std::unique_ptr<ApiClient> registered_api(const std::string& url, const std::string& name, const std::string& pw) {
    auto api = std::make_unique<ApiClient>(http, url);
    auto session = rt.block_on(api->register_user(name, pw, "Morvane test"));
    EXPECT_TRUE(session.ok()) << session.error().describe();
    return api;
  }

  std::shared_ptr<SyncService> started(std::shared_ptr<Client> client) {
    SyncServiceOptions options;
    options.offline_mode = true;
    auto service = SyncService::build(std::move(client), options);
    EXPECT_TRUE(service.ok());
    EXPECT_TRUE(rt.block_on((*service)->start()).ok());
    return *service;
  }

  void stop(SyncService& service) {
    EXPECT_TRUE(rt.block_on(service.stop()).ok());
    EXPECT_EQ(service.state().kind, SyncServiceState::Kind::Terminated);
    EXPECT_TRUE(eventually([&] { return http->transfers_in_flight() == 0; })) << "the long polls are cancelled";
  }

  Runtime rt;
  std::shared_ptr<http::HttpClient> http = std::make_shared<http::HttpClient>(rt.executor());
};

TEST_F(SyncServiceHomeserverTest, ASecondUsersTypingAndMessageReachTheHandlers) {
  MORVANE_REQUIRE_HOMESERVER(url);
  auto alice = new_client(url);
  ASSERT_TRUE(alice);
  auto session = rt.block_on(alice->api().register_user(testing::unique_name("alice"), "alice-pw", "Morvane test"));
  ASSERT_TRUE(session.ok()) << session.error().describe();
  auto bob = registered_api(url, testing::unique_name("bob"), "bob-pw");
  const std::string bob_id = bob->session()->user_id;

  CreateRoomOptions options;
  options.preset = RoomPreset::PrivateChat;
  auto room = rt.block_on(alice->api().create_room(options));
  ASSERT_TRUE(room.ok()) << room.error().describe();
  ASSERT_TRUE(rt.block_on(alice->api().invite(*room, bob_id)).ok());
  ASSERT_TRUE(rt.block_on(bob->join(*room)).ok());

  std::mutex mutex;
  std::vector<std::string> messages;
  std::vector<std::string> typing;
  ScopedEventHandler on_message(alice->event_handlers().add_timeline_handler(
      "m.room.message", false, [&](const RoomTimelineEvent& e) {
        std::lock_guard lock(mutex);
        if (e.room && e.room->room_id() == e.room_id) messages.push_back(e.room_id + " " + e.sender + " " + e.content.value("body", ""));
      }));
  ScopedEventHandler on_typing(alice->event_handlers().add_typing_handler([&](const TypingEvent& e) {
    std::lock_guard lock(mutex);
    for (const auto& user : e.user_ids) typing.push_back(e.room_id + " " + user);
  }));

  auto service = started(alice);
  // A room is listed once its first answer is processed in full.
  ASSERT_TRUE(eventually([&] { return alice->joined_rooms().size() == 1; })) << "the first answer lists the room";
  EXPECT_EQ(alice->joined_rooms().front()->room_id(), *room);
  EXPECT_EQ(service->state().kind, SyncServiceState::Kind::Running);
  EXPECT_TRUE(eventually([&] { return service->room_list_service().state() == RoomListServiceState::Running; }));

  const auto typing_path = make_path({"_matrix", "client", "v3", "rooms", *room, "typing", bob_id});
  json typing_body = {{"typing", true}, {"timeout", 30000}};
  ASSERT_TRUE(rt.block_on(bob->request_json("PUT", typing_path, {}, typing_body)).ok());
  ASSERT_TRUE(rt.block_on(bob->send_text(*room, "hello alice", bob->new_txn_id())).ok());

  const std::string expected_message = *room + " " + bob_id + " hello alice";
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return std::find(messages.begin(), messages.end(), expected_message) != messages.end() &&
           std::find(typing.begin(), typing.end(), *room + " " + bob_id) != typing.end();
  }));
  ASSERT_TRUE(alice->get_room(*room)->member(bob_id).has_value()) << "the room knows its members";
  stop(*service);
}

TEST_F(SyncServiceHomeserverTest, AVerificationRequestFromOurOtherDeviceArrivesOnce) {
  MORVANE_REQUIRE_HOMESERVER(url);
  const std::string name = testing::unique_name("alice");
  const std::string password = "pw-" + testing::unique_name("p");
  auto alice = new_client(url);
  ASSERT_TRUE(alice);
  auto first = rt.block_on(alice->api().register_user(name, password, "Morvane first"));
  ASSERT_TRUE(first.ok()) << first.error().describe();
  ApiClient other(http, url);
  auto second = rt.block_on(other.login_password(name, password, "Morvane second"));
  ASSERT_TRUE(second.ok()) << second.error().describe();

  std::mutex mutex;
  std::vector<std::string> requests;
  bool marker = false;
  ScopedEventHandler on_request(alice->event_handlers().add_to_device_handler(
      kVerificationRequestType, [&](const ToDeviceEvent& e) {
        auto request = read_to_device_verification_request(e);
        std::lock_guard lock(mutex);
        if (request) requests.push_back(request->flow_id + " " + request->sender + " " + request->from_device);
      }));
  ScopedEventHandler on_marker(alice->event_handlers().add_to_device_handler("org.morvane.test.marker",
                                                                             [&](const ToDeviceEvent&) {
                                                                               std::lock_guard lock(mutex);
                                                                               marker = true;
                                                                             }));
  auto service = started(alice);

  auto send_to_first = [&](const std::string& type, json content) {
    json body = {{"messages", {{first->user_id, {{first->device_id, content}}}}}};
    const auto path = make_path({"_matrix", "client", "v3", "sendToDevice", type, other.new_txn_id()});
    auto sent = rt.block_on(other.request_json("PUT", path, {}, body));
    EXPECT_TRUE(sent.ok()) << sent.error().describe();
  };
  send_to_first(kVerificationRequestType, {{"from_device", second->device_id},
                                           {"methods", {"m.sas.v1"}},
                                           {"timestamp", 0},
                                           {"transaction_id", "flow-1"}});
  // Delivered in order: once the marker is in, a duplicate would be too.
  send_to_first("org.morvane.test.marker", json::object());
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return marker;
  }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(requests, std::vector<std::string>{"flow-1 " + first->user_id + " " + second->device_id});
  }
  stop(*service);
}

asio::awaitable<void> count_offline(Watch<SyncServiceState>::Receiver states, std::shared_ptr<std::atomic<int>> offline) {
  for (;;) {
    auto next = co_await states.changed();
    if (!next) co_return;
    if (next->kind == SyncServiceState::Kind::Offline) offline->fetch_add(1);
  }
}

TEST_F(SyncServiceHomeserverTest, LosingTheServerIsOneOfflineSpellAndTheSyncResumesWithoutSigningInAgain) {
  MORVANE_REQUIRE_HOMESERVER(url);
  // The server stays up; a proxy in front of it plays the outage by
  // dropping every answer while `outage` is set.
  testing::FaultServer proxy;
  auto outage = std::make_shared<std::atomic<bool>>(false);
  proxy.proxy_to(url, [outage](const testing::RecordedRequest&, testing::CannedResponse& response) {
    if (outage->load()) response = testing::CannedResponse::dropped();
  });
  auto alice = new_client(proxy.url());
  ASSERT_TRUE(alice);
  ASSERT_TRUE(rt.block_on(alice->api().register_user(testing::unique_name("alice"), "alice-pw", "Morvane test")).ok());
  auto bob = registered_api(url, testing::unique_name("bob"), "bob-pw");
  CreateRoomOptions options;
  options.preset = RoomPreset::PrivateChat;
  auto room = rt.block_on(alice->api().create_room(options));
  ASSERT_TRUE(room.ok()) << room.error().describe();
  ASSERT_TRUE(rt.block_on(alice->api().invite(*room, bob->session()->user_id)).ok());
  ASSERT_TRUE(rt.block_on(bob->join(*room)).ok());
  const auto device = alice->session()->device_id;

  std::atomic<int> messages{0};
  ScopedEventHandler on_message(alice->event_handlers().add_timeline_handler(
      "m.room.message", false, [&](const RoomTimelineEvent& e) {
        if (e.room_id == *room) messages.fetch_add(1);
      }));
  SyncServiceOptions sync_options;
  sync_options.offline_mode = true;
  sync_options.offline_retry_initial = 50ms;
  sync_options.offline_retry_max = 200ms;
  // The proxy finishes the long polls it forwarded before it can go away.
  sync_options.poll_timeout = 2s;
  auto service = *SyncService::build(alice, sync_options);
  auto offline = std::make_shared<std::atomic<int>>(0);
  ScopedJob<void> watcher(rt.spawn(count_offline(service->subscribe_state(), offline)));
  ASSERT_TRUE(rt.block_on(service->start()).ok());
  ASSERT_TRUE(eventually([&] { return alice->get_room(*room) != nullptr; }));

  outage->store(true);
  // A message ends the long poll in flight, whose answer is then lost.
  ASSERT_TRUE(rt.block_on(bob->send_text(*room, "during the outage", bob->new_txn_id())).ok());
  ASSERT_TRUE(eventually([&] { return service->state().kind == SyncServiceState::Kind::Offline; }));
  // Several failed attempts later it is still one offline spell.
  const auto attempts = proxy.all_requests().size();
  ASSERT_TRUE(eventually([&] { return proxy.all_requests().size() >= attempts + 3; }));
  EXPECT_EQ(service->state().kind, SyncServiceState::Kind::Offline);

  outage->store(false);
  ASSERT_TRUE(eventually([&] { return service->state().kind == SyncServiceState::Kind::Running; }));
  ASSERT_TRUE(eventually([&] { return messages.load() >= 1; })) << "what was sent meanwhile still arrives";
  EXPECT_EQ(offline->load(), 1);
  EXPECT_EQ(alice->session()->device_id, device) << "the same session goes on";
  stop(*service);
}

}  // namespace
}  // namespace matrix
