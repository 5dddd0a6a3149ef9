#include <gtest/gtest.h>

#include "crypto_fake_server.hpp"
#include "matrix/crypto/signing.hpp"

namespace matrix::crypto {
namespace {

using testing::FakeKeyServer;
using testing::TestClock;
using testing::TestDevice;

class CryptoOlmMachine : public ::testing::Test {
 protected:
  TestDevice make(const std::string& user, const std::string& device) {
    return testing::open_test_device(user, device, clock);
  }
  // Shares a room key from `from` to `to` and answers what `to` decrypted.
  std::vector<DecryptedToDevice> share(TestDevice& from, TestDevice& to, const std::string& room) {
    from->update_tracked_users({to.user});
    server.flush(*from);
    if (auto claim = from->get_missing_sessions({to.user})) server.send(*from, *claim);
    from->discard_room_key(room);
    for (const auto& r : from->share_room_key(room, {to.user}, {})) server.send(*from, r);
    return server.sync_into(*to);
  }

  TestClock clock;
  FakeKeyServer server;
};

TEST_F(CryptoOlmMachine, FirstUploadCarriesSignedDeviceKeysOneTimeKeysAndFallbackKey) {
  auto alice = make("@alice:x", "ALICE");
  auto requests = alice->outgoing_requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& upload = requests[0];
  ASSERT_EQ(upload.kind, OutgoingRequestKind::KeysUpload);

  auto device = parse_device_keys(upload.body["device_keys"], "@alice:x", "ALICE");
  ASSERT_TRUE(device.ok()) << device.error().message;
  EXPECT_EQ(device->curve25519, alice->identity_keys().curve25519);
  EXPECT_EQ(upload.body["device_keys"]["algorithms"],
            nlohmann::json({"m.olm.v1.curve25519-aes-sha2", "m.megolm.v1.aes-sha2"}));

  const auto& otks = upload.body["one_time_keys"];
  EXPECT_EQ(otks.size(), 50u);  // half of libolm's 100
  for (const auto& [id, key] : otks.items()) {
    EXPECT_EQ(id.rfind("signed_curve25519:", 0), 0u);
    EXPECT_TRUE(verify_json_signature(key, "@alice:x", "ed25519:ALICE", device->ed25519));
  }
  ASSERT_EQ(upload.body["fallback_keys"].size(), 1u);
  const auto& fallback = upload.body["fallback_keys"].begin().value();
  EXPECT_EQ(fallback["fallback"], true);
  EXPECT_TRUE(verify_json_signature(fallback, "@alice:x", "ed25519:ALICE", device->ed25519));

  // While the upload is in flight nothing is asked twice.
  EXPECT_TRUE(alice->outgoing_requests().empty());
  server.send(*alice, upload);
  EXPECT_EQ(server.one_time_key_count("@alice:x", "ALICE"), 50u);
  EXPECT_TRUE(alice->outgoing_requests().empty());
}

TEST_F(CryptoOlmMachine, UnansweredUploadResendsTheSameKeysAfterRestart) {
  auto alice = make("@alice:x", "ALICE");
  auto first = alice->outgoing_requests();
  ASSERT_EQ(first.size(), 1u);
  alice.restart();
  auto second = alice->outgoing_requests();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].body["one_time_keys"], first[0].body["one_time_keys"]);
  EXPECT_EQ(second[0].body["fallback_keys"], first[0].body["fallback_keys"]);
}

TEST_F(CryptoOlmMachine, OneTimeKeysAndFallbackKeyAreReplenishedAfterClaims) {
  auto alice = make("@alice:x", "ALICE");
  server.flush(*alice);
  std::vector<TestDevice> claimers;
  for (int i = 0; i < 30; ++i) claimers.push_back(make("@c" + std::to_string(i) + ":x", "C"));
  for (auto& c : claimers) {
    c->update_tracked_users({"@alice:x"});
    server.flush(*c);
    auto claim = c->get_missing_sessions({"@alice:x"});
    ASSERT_TRUE(claim.has_value());
    server.send(*c, *claim);
  }
  EXPECT_EQ(server.one_time_key_count("@alice:x", "ALICE"), 20u);

  server.sync_into(*alice);
  EXPECT_EQ(alice->uploaded_one_time_key_count(), 20u);
  auto requests = alice->outgoing_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].body.contains("device_keys"));
  EXPECT_EQ(requests[0].body["one_time_keys"].size(), 30u);
  EXPECT_FALSE(requests[0].body.contains("fallback_keys"));
  server.send(*alice, requests[0]);
  EXPECT_EQ(server.one_time_key_count("@alice:x", "ALICE"), 50u);

  // Once the fallback key has been handed out, a new one goes up.
  for (int i = 0; i < 51; ++i) {
    auto c = make("@d" + std::to_string(i) + ":x", "D");
    c->update_tracked_users({"@alice:x"});
    server.flush(*c);
    server.send(*c, *c->get_missing_sessions({"@alice:x"}));
  }
  EXPECT_EQ(server.claims_answered_with_fallback, 1);
  server.sync_into(*alice);
  auto after = alice->outgoing_requests();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].body["fallback_keys"].size(), 1u);
  EXPECT_EQ(after[0].body["one_time_keys"].size(), 50u);
}

TEST_F(CryptoOlmMachine, FailedRequestsAreAskedAgain) {
  auto alice = make("@alice:x", "ALICE");
  alice->update_tracked_users({"@bob:x"});
  auto first = alice->outgoing_requests();
  ASSERT_EQ(first.size(), 2u);  // upload and query
  EXPECT_TRUE(alice->outgoing_requests().empty());
  for (const auto& r : first) alice->mark_request_as_failed(r.id);
  auto again = alice->outgoing_requests();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].body["one_time_keys"], first[0].body["one_time_keys"]);
  EXPECT_FALSE(alice->mark_request_as_sent(first[0].id, nlohmann::json::object()).ok());  // already settled
}

TEST_F(CryptoOlmMachine, RestartKeepsTheAccountAndRefusesAWrongKeyOrDevice) {
  auto alice = make("@alice:x", "ALICE");
  server.flush(*alice);
  auto keys = alice->identity_keys();
  alice.restart();
  EXPECT_EQ(alice->identity_keys().curve25519, keys.curve25519);
  EXPECT_EQ(alice->identity_keys().ed25519, keys.ed25519);
  EXPECT_TRUE(alice->outgoing_requests().empty());

  EXPECT_FALSE(OlmMachine::open("@alice:x", "ALICE", alice.store, SecureBuffer(std::string(32, 'x'))).ok());
  EXPECT_FALSE(OlmMachine::open("@alice:x", "OTHER", alice.store, testing::test_pickle_key()).ok());
  EXPECT_FALSE(OlmMachine::open("@alice:x", "ALICE", alice.store, SecureBuffer(std::string(8, 'k'))).ok());
}

TEST_F(CryptoOlmMachine, DeviceTrackingFollowsChangesAndRejectsForgedEntries) {
  auto alice = make("@alice:x", "ALICE");
  auto bob = make("@bob:x", "BOB");
  server.flush(*bob);
  alice->update_tracked_users({"@bob:x"});
  server.flush(*alice);
  ASSERT_EQ(alice->user_devices("@bob:x").size(), 1u);
  EXPECT_EQ(alice->user_devices("@bob:x")[0].curve25519, bob->identity_keys().curve25519);

  // A second device of Bob's appears; the changed list makes Alice ask again.
  auto bob2 = make("@bob:x", "BOB2");
  server.flush(*bob2);
  server.sync_into(*alice);
  server.flush(*alice);
  EXPECT_EQ(alice->user_devices("@bob:x").size(), 2u);

  // The server files Mallory's keys under Bob's third device: refused.
  auto mallory = make("@mallory:x", "M");
  server.flush(*mallory);
  server.device_keys("@bob:x", "BOB3") = server.device_keys("@mallory:x", "M");
  // And re-signs nothing when it swaps BOB2's curve key: the signature breaks.
  server.device_keys("@bob:x", "BOB2")["keys"]["curve25519:BOB2"] = mallory->identity_keys().curve25519;
  alice->receive_sync_changes(SyncChanges{{}, {"@bob:x"}, {}, {}, {}, {}});
  server.flush(*alice);
  auto devices = alice->user_devices("@bob:x");
  ASSERT_EQ(devices.size(), 1u);  // BOB2 now fails its check and is gone from the answer
  EXPECT_EQ(devices[0].device_id, "BOB");

  // Leaving stops tracking.
  alice->receive_sync_changes(SyncChanges{{}, {}, {"@bob:x"}, {}, {}, {}});
  EXPECT_FALSE(alice->is_tracked("@bob:x"));
}

TEST_F(CryptoOlmMachine, RoomKeyTravelsOverOlmAndTheEnvelopeIsChecked) {
  auto alice = make("@alice:x", "ALICE");
  auto bob = make("@bob:x", "BOB");
  server.flush(*bob);
  auto received = share(alice, bob, "!r:x");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].event["type"], "m.room_key");
  EXPECT_EQ(received[0].event["sender"], "@alice:x");
  EXPECT_EQ(received[0].sender_curve25519_key, alice->identity_keys().curve25519);
  EXPECT_EQ(received[0].sender_ed25519_key, alice->identity_keys().ed25519);
  EXPECT_EQ(received[0].event["content"]["room_id"], "!r:x");
  EXPECT_FALSE(received[0].event["content"].contains("session_key"));  // the key stays in the machine

  // The same ciphertext under another sender is dropped: the payload names Alice.
  alice->discard_room_key("!r:x");
  for (const auto& r : alice->share_room_key("!r:x", {"@bob:x"}, {})) server.send(*alice, r);
  for (auto& event : server.inbox("@bob:x", "BOB")) event["sender"] = "@mallory:x";
  EXPECT_TRUE(server.sync_into(*bob).empty());
}

TEST_F(CryptoOlmMachine, CrossingSessionsBothKeepWorking) {
  auto alice = make("@alice:x", "ALICE");
  auto bob = make("@bob:x", "BOB");
  server.flush(*alice);
  server.flush(*bob);
  alice->update_tracked_users({"@bob:x"});
  bob->update_tracked_users({"@alice:x"});
  server.flush(*alice);
  server.flush(*bob);
  // Both claim before either hears from the other: two sessions between them.
  server.send(*alice, *alice->get_missing_sessions({"@bob:x"}));
  server.send(*bob, *bob->get_missing_sessions({"@alice:x"}));
  for (int round = 0; round < 3; ++round) {
    clock.now_ms += 1000;
    auto from_alice = alice->encrypt_to_device("@bob:x", "BOB", "m.test", {{"n", round}});
    auto from_bob = bob->encrypt_to_device("@alice:x", "ALICE", "m.test", {{"n", round}});
    ASSERT_TRUE(from_alice && from_bob);
    server.send(*alice, *from_alice);
    server.send(*bob, *from_bob);
    auto at_bob = server.sync_into(*bob);
    auto at_alice = server.sync_into(*alice);
    ASSERT_EQ(at_bob.size(), 1u) << round;
    ASSERT_EQ(at_alice.size(), 1u) << round;
    EXPECT_EQ(at_bob[0].event["content"]["n"], round);
    EXPECT_EQ(at_alice[0].event["content"]["n"], round);
  }
  EXPECT_FALSE(alice->get_missing_sessions({"@bob:x"}).has_value());
}

TEST_F(CryptoOlmMachine, WedgedSessionIsReplacedWithANewOne) {
  auto alice = make("@alice:x", "ALICE");
  auto bob = make("@bob:x", "BOB");
  server.flush(*alice);
  server.flush(*bob);
  bob->update_tracked_users({"@alice:x"});
  server.flush(*bob);
  // Bob as he was before he ever heard from Alice.
  auto snapshot = std::make_shared<MemoryCryptoStore>(*bob.store);

  alice->update_tracked_users({"@bob:x"});
  server.flush(*alice);
  server.send(*alice, *alice->get_missing_sessions({"@bob:x"}));
  server.send(*alice, *alice->encrypt_to_device("@bob:x", "BOB", "m.test", {{"n", 1}}));
  ASSERT_EQ(server.sync_into(*bob).size(), 1u);
  clock.now_ms += 1000;
  server.send(*bob, *bob->encrypt_to_device("@alice:x", "ALICE", "m.test", {{"n", 2}}));
  ASSERT_EQ(server.sync_into(*alice).size(), 1u);

  // Bob loses the session; Alice's next message is a normal one he cannot read.
  bob.store = snapshot;
  bob.restart();
  clock.now_ms += 1000;
  server.send(*alice, *alice->encrypt_to_device("@bob:x", "BOB", "m.test", {{"n", 3}}));
  EXPECT_TRUE(server.sync_into(*bob).empty());

  // Bob claims a new key and sends a dummy through the new session...
  // (His one-time keys are topped up in the same round, as Alice used one.)
  auto requests = bob->outgoing_requests();
  auto claims = std::count_if(requests.begin(), requests.end(),
                              [](const auto& r) { return r.kind == OutgoingRequestKind::KeysClaim; });
  EXPECT_EQ(claims, 1);
  for (const auto& r : requests) server.send(*bob, r);
  server.flush(*bob);
  clock.now_ms += 1000;
  auto dummies = server.sync_into(*alice);
  ASSERT_EQ(dummies.size(), 1u);
  EXPECT_EQ(dummies[0].event["type"], "m.dummy");

  // ...and Alice's next message uses it.
  clock.now_ms += 1000;
  server.send(*alice, *alice->encrypt_to_device("@bob:x", "BOB", "m.test", {{"n", 4}}));
  auto after = server.sync_into(*bob);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].event["content"]["n"], 4);
}

}  // namespace
}  // namespace matrix::crypto
