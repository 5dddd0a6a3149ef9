#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "matrix/testing/eventually.hpp"
#include "matrix/client/client.hpp"
#include "matrix/client/store_config.hpp"
#include "matrix/crypto/encryption_sync.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/sync/sync_service.hpp"
#include "matrix/testing/temp_dir.hpp"
#include "matrix/testing/test_homeserver.hpp"

using namespace std::chrono_literals;

namespace matrix {
namespace {

using nlohmann::json;

template <class Pred>
bool eventually(Pred pred) {
  return testing::eventually(pred, std::chrono::seconds(20));
}

// One signed-in account of ours as the engine runs it: a client on its own
// sealed folder, its sync service, and the encrypted events the sync hands it.
struct Account {
  testing::TempDir folder{"morvane-client-e2ee"};
  std::array<std::uint8_t, 32> key{};
  std::shared_ptr<Client> client;
  std::shared_ptr<SyncService> sync;
  std::mutex mutex;
  std::vector<json> encrypted;  // raw m.room.encrypted events, in arrival order
  std::vector<RoomTimelineEvent> messages;  // m.room.message events as the handlers got them
  std::optional<ScopedEventHandler> handler;
  std::optional<ScopedEventHandler> message_handler;

  std::string user_id() const { return client->user_id().value_or(""); }
};

class ClientE2eeHomeserverTest : public ::testing::Test {
 protected:
  std::unique_ptr<Account> account(const std::string& url) {
    auto a = std::make_unique<Account>();
    std::random_device random;
    for (auto& b : a->key) b = static_cast<std::uint8_t>(random() & 0xff);
    open_client(*a, url);
    return a;
  }

  void open_client(Account& a, const std::string& url) {
    auto stores = StoreConfig::open(a.folder.path(), a.key);
    ASSERT_TRUE(stores.ok()) << stores.error().describe();
    ClientBuilder builder;
    builder.server_name_or_homeserver_url(url).http_client(http).stores(std::move(stores).value());
    auto built = rt.block_on(builder.build());
    ASSERT_TRUE(built.ok()) << built.error().describe();
    a.client = *built;
    a.handler.emplace(a.client->event_handlers().add_timeline_handler(
        "m.room.encrypted", false, [&a](const RoomTimelineEvent& e) {
          std::lock_guard lock(a.mutex);
          a.encrypted.push_back(e.raw);
        }));
    // Events the sync could decrypt reach the handlers of their decrypted
    // type; the ciphertext they came as is kept beside them.
    a.message_handler.emplace(a.client->event_handlers().add_timeline_handler(
        "m.room.message", false, [&a](const RoomTimelineEvent& e) {
          std::lock_guard lock(a.mutex);
          if (e.encrypted_raw) a.encrypted.push_back(*e.encrypted_raw);
          a.messages.push_back(e);
        }));
  }

  void start(Account& a) {
    ASSERT_NE(a.client->encryption(), nullptr) << "a signed-in client with stores has its encryption";
    SyncServiceOptions options;
    options.offline_mode = true;
    options.poll_timeout = 2s;
    auto service = SyncService::build(a.client, options);
    ASSERT_TRUE(service.ok());
    a.sync = *service;
    ASSERT_TRUE(rt.block_on(a.sync->start()).ok());
    // The sync drives the machine: its keys reach the server with no call of ours.
    ASSERT_TRUE(eventually([&] {
      return a.client->encryption()->with_machine(
                 [](const crypto::OlmMachine& m) { return m.uploaded_one_time_key_count(); }) > 0;
    })) << "device keys uploaded by the sync";
  }

  void stop(Account& a) {
    if (!a.sync) return;
    EXPECT_TRUE(rt.block_on(a.sync->stop()).ok());
    a.sync.reset();
  }

  // What a program restart does: the sync and the client go, the folder, key
  // and session stay, and the account comes back from them.
  void restart(Account& a, const std::string& url) {
    auto session = a.client->session();
    ASSERT_TRUE(session.has_value());
    stop(a);
    a.handler.reset();
    a.message_handler.reset();
    a.client->pause_stores();
    a.client.reset();
    {
      std::lock_guard lock(a.mutex);
      a.encrypted.clear();
      a.messages.clear();
    }
    open_client(a, url);
    ASSERT_TRUE(a.client->restore_session(*session).ok());
    start(a);
  }

  void send(Account& from, const std::string& room, const std::vector<std::string>& members, const std::string& body) {
    auto encryption = from.client->encryption();
    ASSERT_TRUE(encryption);
    Status prepared = rt.block_on(encryption->prepare_room_for_sending(room, members, crypto::RoomKeySettings{}));
    ASSERT_TRUE(prepared.ok()) << prepared.error().describe();
    json content = {{"msgtype", "m.text"}, {"body", body}};
    auto sent = rt.block_on(
        encryption->send_encrypted(room, "m.room.message", content, from.client->api().new_txn_id()));
    ASSERT_TRUE(sent.ok()) << sent.error().describe();
  }

  // The bodies of the encrypted events `to` has received so far that decrypt.
  static std::vector<std::string> bodies(Account& to, const std::string& room) {
    std::vector<json> events;
    {
      std::lock_guard lock(to.mutex);
      events = to.encrypted;
    }
    std::vector<std::string> out;
    for (const auto& event : events) {
      auto result = to.client->encryption()->decrypt(room, event);
      if (auto* ok = std::get_if<crypto::DecryptedRoomEvent>(&result))
        out.push_back(ok->event["content"].value("body", ""));
    }
    return out;
  }

  // Waits until `to` decrypts `body` (the room key may arrive after the message).
  static bool receives(Account& to, const std::string& room, const std::string& body) {
    return eventually([&] {
      auto got = bodies(to, room);
      return std::find(got.begin(), got.end(), body) != got.end();
    });
  }

  // Two of our accounts, one signed in with a password and one restored from
  // a session, both syncing, in an encrypted room.
  void two_accounts(const std::string& url) {
    alice = account(url);
    const std::string alice_name = testing::unique_name("alice");
    {
      ApiClient registrar(http, url);
      ASSERT_TRUE(rt.block_on(registrar.register_user(alice_name, "alice-pw", "Morvane registration")).ok());
    }
    auto login = rt.block_on(alice->client->login_password(alice_name, "alice-pw", "Morvane e2ee"));
    ASSERT_TRUE(login.ok()) << login.error().describe();

    bob = account(url);
    auto registered = rt.block_on(bob->client->api().register_user(testing::unique_name("bob"), "bob-pw", "Morvane e2ee"));
    ASSERT_TRUE(registered.ok()) << registered.error().describe();
    EXPECT_EQ(bob->client->encryption(), nullptr) << "the api alone does not open the machine";
    ASSERT_TRUE(bob->client->restore_session(*registered).ok());

    CreateRoomOptions options;
    options.preset = RoomPreset::PrivateChat;
    options.initial_state = json::array(
        {{{"type", "m.room.encryption"}, {"state_key", ""}, {"content", {{"algorithm", "m.megolm.v1.aes-sha2"}}}}});
    auto created = rt.block_on(alice->client->api().create_room(options));
    ASSERT_TRUE(created.ok()) << created.error().describe();
    room = *created;
    ASSERT_TRUE(rt.block_on(alice->client->api().invite(room, bob->user_id())).ok());
    ASSERT_TRUE(rt.block_on(bob->client->api().join(room)).ok());
    members = {alice->user_id(), bob->user_id()};
    start(*alice);
    start(*bob);
  }

  void TearDown() override {
    for (auto* a : {alice.get(), bob.get()})
      if (a) stop(*a);
  }

  Runtime rt;
  std::shared_ptr<http::HttpClient> http = std::make_shared<http::HttpClient>(rt.executor());
  std::unique_ptr<Account> alice;
  std::unique_ptr<Account> bob;
  std::string room;
  std::vector<std::string> members;
};

TEST_F(ClientE2eeHomeserverTest, MessagesBothWaysDecryptThroughTheSync) {
  MORVANE_REQUIRE_HOMESERVER(url);
  ASSERT_NO_FATAL_FAILURE(two_accounts(url));
  ASSERT_NO_FATAL_FAILURE(send(*alice, room, members, "hello bob"));
  EXPECT_TRUE(receives(*bob, room, "hello bob"));
  ASSERT_NO_FATAL_FAILURE(send(*bob, room, members, "hello alice"));
  EXPECT_TRUE(receives(*alice, room, "hello alice"));
  // What arrived is ciphertext: only the machine made it readable.
  std::lock_guard lock(bob->mutex);
  ASSERT_FALSE(bob->encrypted.empty());
  EXPECT_FALSE(bob->encrypted.front()["content"].contains("body"));
}

TEST_F(ClientE2eeHomeserverTest, AMessageReachesTheMessageHandlersDecryptedOnce) {
  MORVANE_REQUIRE_HOMESERVER(url);
  ASSERT_NO_FATAL_FAILURE(two_accounts(url));
  ASSERT_NO_FATAL_FAILURE(send(*bob, room, members, "for alice's handlers"));
  auto received = [&] {
    std::lock_guard lock(alice->mutex);
    std::vector<RoomTimelineEvent> out;
    for (const auto& e : alice->messages)
      if (e.content.value("body", "") == "for alice's handlers") out.push_back(e);
    return out;
  };
  ASSERT_TRUE(eventually([&] { return !received().empty(); }));
  const auto events = received();
  ASSERT_EQ(events.size(), 1u);
  const auto& e = events.front();
  EXPECT_EQ(e.room_id, room);
  EXPECT_EQ(e.sender, bob->user_id());
  EXPECT_EQ(e.type, "m.room.message");
  EXPECT_EQ(e.content.value("msgtype", ""), "m.text");
  ASSERT_TRUE(e.encrypted_raw);
  EXPECT_EQ(e.encrypted_raw->value("type", ""), "m.room.encrypted");
  EXPECT_EQ(e.encrypted_raw->value("event_id", ""), e.event_id);
  ASSERT_TRUE(e.encryption_info);
  EXPECT_EQ(e.encryption_info->sender_curve25519_key,
            bob->client->encryption()->with_machine(
                [](const crypto::OlmMachine& m) { return m.identity_keys().curve25519; }));
}

TEST_F(ClientE2eeHomeserverTest, TheRoomSummaryShowsTheLatestMessageDecrypted) {
  MORVANE_REQUIRE_HOMESERVER(url);
  ASSERT_NO_FATAL_FAILURE(two_accounts(url));
  ASSERT_NO_FATAL_FAILURE(send(*alice, room, members, "for the room list"));
  ASSERT_TRUE(receives(*bob, room, "for the room list"));
  EXPECT_TRUE(eventually([&] {
    auto summary = bob->client->base().get_room(room);
    if (!summary) return false;
    const auto latest = summary->info().latest_event;
    return latest.kind == LatestEventValue::Kind::Remote && latest.remote.value("type", "") == "m.room.message" &&
           latest.remote["content"].value("body", "") == "for the room list";
  }));
}

TEST_F(ClientE2eeHomeserverTest, ARestartedClientContinuesWithItsAccountAndSessions) {
  MORVANE_REQUIRE_HOMESERVER(url);
  ASSERT_NO_FATAL_FAILURE(two_accounts(url));
  ASSERT_NO_FATAL_FAILURE(send(*bob, room, members, "before"));
  ASSERT_TRUE(receives(*alice, room, "before"));
  const std::string device_key = alice->client->encryption()->with_machine(
      [](const crypto::OlmMachine& m) { return m.identity_keys().curve25519; });

  std::vector<json> received_before;
  {
    std::lock_guard lock(alice->mutex);
    received_before = alice->encrypted;
  }

  ASSERT_NO_FATAL_FAILURE(restart(*alice, url));
  {
    std::lock_guard lock(alice->mutex);
    alice->encrypted.insert(alice->encrypted.end(), received_before.begin(), received_before.end());
  }
  EXPECT_TRUE(receives(*alice, room, "before")) << "old messages still decrypt from the store";
  EXPECT_EQ(alice->client->encryption()->with_machine(
                [](const crypto::OlmMachine& m) { return m.identity_keys().curve25519; }),
            device_key);
  // The same Megolm session continues for bob's next message, and alice's
  // own message after the restart reaches bob.
  ASSERT_NO_FATAL_FAILURE(send(*bob, room, members, "after"));
  EXPECT_TRUE(receives(*alice, room, "after"));
  ASSERT_NO_FATAL_FAILURE(send(*alice, room, members, "back again"));
  EXPECT_TRUE(receives(*bob, room, "back again"));
}

}  // namespace
}  // namespace matrix
