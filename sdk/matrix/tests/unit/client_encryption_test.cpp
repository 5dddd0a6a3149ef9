#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <variant>

#include "crypto_fake_server.hpp"
#include "matrix/client/client.hpp"
#include "matrix/client/client_encryption.hpp"
#include "matrix/client/store_config.hpp"
#include "matrix/crypto/encryption_sync.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/sync/sync_encryption.hpp"
#include "matrix/testing/fault_server.hpp"
#include "matrix/testing/temp_dir.hpp"

namespace matrix {
namespace {

using nlohmann::json;

TEST(ClientEncryptionPolicy, BuilderSettingsMapOntoWhatTheMachineCanHonour) {
  struct Case {
    RoomKeyRecipientStrategy strategy;
    TrustRequirement trust;
    crypto::RoomKeyRecipients recipients;
    bool known_sender;
  };
  const Case cases[] = {
      {RoomKeyRecipientStrategy::AllDevices, TrustRequirement::Untrusted, crypto::RoomKeyRecipients::AllDevices, false},
      {RoomKeyRecipientStrategy::ErrorOnVerifiedUserProblem, TrustRequirement::Untrusted,
       crypto::RoomKeyRecipients::AllDevices, false},
      // Never widened to every device when the strategy asks for signed ones only.
      {RoomKeyRecipientStrategy::IdentityBased, TrustRequirement::CrossSignedOrLegacy,
       crypto::RoomKeyRecipients::VerifiedDevicesOnly, true},
      {RoomKeyRecipientStrategy::AllDevices, TrustRequirement::CrossSignedOrLegacy,
       crypto::RoomKeyRecipients::AllDevices, true},
  };
  for (const auto& c : cases) {
    EncryptionSettings settings;
    settings.room_key_recipients = c.strategy;
    settings.decryption_trust = c.trust;
    auto policy = encryption_policy_of(settings);
    EXPECT_EQ(policy.room_key_recipients, c.recipients) << static_cast<int>(c.strategy);
    EXPECT_EQ(policy.require_known_sender_device, c.known_sender) << static_cast<int>(c.trust);
  }
}

class ClientEncryptionTest : public ::testing::Test {
 protected:
  std::shared_ptr<Client> client_on_folder(const std::array<std::uint8_t, 32>& key) {
    auto stores = StoreConfig::open(dir.path(), key);
    EXPECT_TRUE(stores.ok()) << stores.error().describe();
    if (!stores.ok()) return nullptr;
    ClientBuilder builder;
    builder.server_name_or_homeserver_url(server.url()).http_client(http).stores(std::move(stores).value());
    auto built = rt.block_on(builder.build());
    EXPECT_TRUE(built.ok());
    return built.ok() ? *built : nullptr;
  }
  Session session(const std::string& device) {
    Session s;
    s.user_id = "@me:hs";
    s.device_id = device;
    s.access_token = "token";
    return s;
  }
  static std::string curve_key(const Client& client) {
    return client.encryption()->with_machine(
        [](const crypto::OlmMachine& machine) { return machine.identity_keys().curve25519; });
  }

  Runtime rt;
  testing::FaultServer server;
  std::shared_ptr<http::HttpClient> http = std::make_shared<http::HttpClient>(rt.executor());
  testing::TempDir dir{"morvane-client-e2ee"};
  std::array<std::uint8_t, 32> key = [] {
    std::array<std::uint8_t, 32> k{};
    k.fill(7);
    return k;
  }();
};

TEST_F(ClientEncryptionTest, ASessionBringsTheMachineAndARestartKeepsItsAccount) {
  auto client = client_on_folder(key);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->encryption(), nullptr) << "no device yet";
  EXPECT_EQ(client->sync_encryption(), nullptr);
  ASSERT_TRUE(client->restore_session(session("DEV")).ok());
  ASSERT_NE(client->encryption(), nullptr);
  EXPECT_EQ(client->sync_encryption().get(), static_cast<SyncEncryption*>(client->encryption().get()))
      << "the sync drives it without further calls";
  const std::string before = curve_key(*client);
  auto kept = client->encryption();
  client->pause_stores();
  client.reset();
  kept.reset();

  client = client_on_folder(key);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->restore_session(session("DEV")).ok());
  EXPECT_EQ(curve_key(*client), before) << "same device keys after the restart";
}

TEST_F(ClientEncryptionTest, AStoreOfAnotherDeviceIsRefusedAndNoSessionIsInstalled) {
  auto client = client_on_folder(key);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->restore_session(session("DEV")).ok());
  client->pause_stores();
  client.reset();

  client = client_on_folder(key);
  ASSERT_TRUE(client);
  EXPECT_FALSE(client->restore_session(session("OTHER")).ok());
  EXPECT_FALSE(client->session().has_value());
  EXPECT_EQ(client->encryption(), nullptr);
}

TEST_F(ClientEncryptionTest, AStoreInUseByAnotherDeviceIsRefused) {
  auto first = client_on_folder(key);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->restore_session(session("DEV")).ok());
  auto second = client_on_folder(key);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->restore_session(session("OTHER")).ok());
  EXPECT_EQ(second->encryption(), nullptr);
}

TEST_F(ClientEncryptionTest, AClientWithoutStoresHasNoEncryption) {
  ClientBuilder builder;
  builder.server_name_or_homeserver_url(server.url()).http_client(http);
  auto client = rt.block_on(builder.build());
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE((*client)->restore_session(session("DEV")).ok());
  EXPECT_EQ((*client)->encryption(), nullptr);
}

// To-device events reach the handlers in arrival order, plain ones as they
// came, encrypted ones decrypted, and those that do not decrypt left out.
// Alice and Bob, each with an open machine on one clock and key server.
struct TwoDevices {
  TwoDevices() {
    alice.user = "@alice:x";
    alice.device = "ALICE";
    bob.user = "@bob:x";
    bob.device = "BOB";
    alice.clock = bob.clock = &clock;
    alice.open();
    bob.open();
  }
  crypto::testing::TestClock clock;
  crypto::testing::FakeKeyServer keys;
  crypto::testing::TestDevice alice;
  crypto::testing::TestDevice bob;
};

TEST(EncryptionSyncResponse, ToDeviceEventsKeepTheirOrderAndOnlyFailuresAreLeftOut) {
  TwoDevices two;
  auto& keys = two.keys;
  auto& alice = two.alice;
  auto& bob = two.bob;
  keys.flush(*bob);
  keys.flush(*alice);
  alice->update_tracked_users({"@bob:x"});
  keys.flush(*alice);
  if (auto claim = alice->get_missing_sessions({"@bob:x"})) keys.send(*alice, *claim);
  for (const auto& r : alice->share_room_key("!r:x", {"@bob:x"}, {})) keys.send(*alice, r);
  auto& inbox = keys.inbox("@bob:x", "BOB");
  ASSERT_EQ(inbox.size(), 1u);
  json room_key = inbox.front();
  inbox.clear();

  Runtime rt;
  auto http = std::make_shared<http::HttpClient>(rt.executor());
  ApiClient api(http, "http://127.0.0.1:9");
  crypto::EncryptionSync sync(*bob, api);
  SlidingSyncResponse response;
  json forged = {{"type", "m.room.encrypted"},
                 {"sender", "@mallory:x"},
                 {"content", {{"algorithm", "m.olm.v1.curve25519-aes-sha2"}, {"sender_key", "nope"}, {"ciphertext", json::object()}}}};
  response.extensions.to_device = ToDeviceExtension{
      "td1",
      {{{"type", "m.key.verification.request"}, {"sender", "@alice:x"}, {"content", {{"transaction_id", "t1"}}}},
       forged,
       {{"type", 5}},
       room_key,
       {{"type", "m.dummy"}, {"sender", "@alice:x"}, {"content", json::object()}}}};
  std::vector<ToDeviceEvent> events = sync.receive_sync_response(response);

  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].type, "m.key.verification.request");
  EXPECT_EQ(events[0].content.value("transaction_id", ""), "t1");
  EXPECT_FALSE(events[0].sender_curve25519_key.has_value()) << "plain events carry no verified key";
  EXPECT_EQ(events[1].type, "m.room_key");
  EXPECT_EQ(events[1].sender, "@alice:x");
  EXPECT_EQ(events[1].sender_curve25519_key, alice->identity_keys().curve25519);
  EXPECT_FALSE(events[1].content.contains("session_key"));
  EXPECT_EQ(events[2].type, "m.dummy");
  EXPECT_EQ(bob->to_device_since(), "td1");
}

// "Cross-signed or older than cross-signing" cannot be checked without
// cross-signing; what it can insist on is a sender device we know.
TEST(EncryptionSyncDecrypt, AStrictPolicyRefusesSendersWhoseDeviceIsUnknown) {
  TwoDevices two;
  auto& keys = two.keys;
  auto& alice = two.alice;
  auto& bob = two.bob;
  crypto::testing::settle(keys, {&alice, &bob});
  json event = crypto::testing::send_room_message(keys, alice, "!r:x", {"@bob:x"}, "hi");
  keys.sync_into(*bob);

  Runtime rt;
  auto http = std::make_shared<http::HttpClient>(rt.executor());
  ApiClient api(http, "http://127.0.0.1:9");
  crypto::EncryptionSync sync(*bob, api);
  EXPECT_TRUE(std::holds_alternative<crypto::DecryptedRoomEvent>(sync.decrypt("!r:x", event)))
      << "any device is accepted by default";

  sync.set_policy({crypto::RoomKeyRecipients::AllDevices, true});
  auto refused = sync.decrypt("!r:x", event);
  ASSERT_TRUE(std::holds_alternative<crypto::DecryptionFailure>(refused));
  EXPECT_EQ(std::get<crypto::DecryptionFailure>(refused).cause, crypto::DecryptionFailureCause::UntrustedDevice);

  // Once bob knows alice's device, the same event is accepted.
  bob->update_tracked_users({"@alice:x"});
  keys.flush(*bob);
  auto accepted = sync.decrypt("!r:x", event);
  ASSERT_TRUE(std::holds_alternative<crypto::DecryptedRoomEvent>(accepted));
  EXPECT_EQ(std::get<crypto::DecryptedRoomEvent>(accepted).event["content"].value("body", ""), "hi");
}

}  // namespace
}  // namespace matrix
