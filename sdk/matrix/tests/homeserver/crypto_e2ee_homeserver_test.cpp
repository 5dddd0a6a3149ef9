#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "matrix/api/api_client.hpp"
#include "matrix/api/url.hpp"
#include "matrix/crypto/crypto_store.hpp"
#include "matrix/crypto/encryption_sync.hpp"
#include "matrix/crypto/olm_machine.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/testing/test_homeserver.hpp"

using namespace std::chrono_literals;

namespace matrix::crypto {
namespace {

using nlohmann::json;

// One signed-in device with its encryption machine and encryption sync.
struct E2eeDevice {
  std::unique_ptr<ApiClient> api;
  std::shared_ptr<MemoryCryptoStore> store = std::make_shared<MemoryCryptoStore>();
  std::unique_ptr<OlmMachine> machine;
  std::unique_ptr<EncryptionSync> sync;

  const std::string& user_id() const { return machine->user_id(); }
  const std::string& device_id() const { return machine->device_id(); }
};

SecureBuffer random_pickle_key() {
  std::random_device random;
  std::string bytes(32, '\0');
  for (auto& b : bytes) b = static_cast<char>(random() & 0xff);
  return SecureBuffer(bytes);
}

class E2eeHomeserverTest : public ::testing::Test {
 protected:
  // Registers the account when `password` is new, otherwise signs in again as another device.
  std::unique_ptr<E2eeDevice> device(const std::string& url, const std::string& localpart,
                                     const std::string& password, bool register_first) {
    auto d = std::make_unique<E2eeDevice>();
    d->api = std::make_unique<ApiClient>(http, url);
    auto session = register_first ? rt.block_on(d->api->register_user(localpart, password, "Morvane e2ee test"))
                                  : rt.block_on(d->api->login_password(localpart, password, "Morvane e2ee test"));
    EXPECT_TRUE(session.ok()) << session.error().describe();
    if (!session.ok()) return nullptr;
    auto opened = OlmMachine::open(session->user_id, session->device_id, d->store, random_pickle_key());
    EXPECT_TRUE(opened.ok()) << opened.error().describe();
    if (!opened.ok()) return nullptr;
    d->machine = std::move(opened).value();
    d->sync = std::make_unique<EncryptionSync>(*d->machine, *d->api);
    d->sync->set_poll_timeout(200ms);
    return d;
  }

  void sync_rounds(E2eeDevice& d, int rounds) {
    for (int i = 0; i < rounds; ++i) {
      auto round = rt.block_on(d.sync->sync_once());
      ASSERT_TRUE(round.ok()) << round.error().describe();
    }
  }

  // An encrypted room of `owner` that `members` joined.
  std::string encrypted_room(E2eeDevice& owner, const std::vector<E2eeDevice*>& members) {
    CreateRoomOptions options;
    options.preset = RoomPreset::PrivateChat;
    options.initial_state = json::array(
        {{{"type", "m.room.encryption"}, {"state_key", ""}, {"content", {{"algorithm", "m.megolm.v1.aes-sha2"}}}}});
    auto room = rt.block_on(owner.api->create_room(options));
    EXPECT_TRUE(room.ok()) << room.error().describe();
    if (!room.ok()) return {};
    for (auto* member : members) {
      EXPECT_TRUE(rt.block_on(owner.api->invite(*room, member->user_id())).ok());
      auto joined = rt.block_on(member->api->join(*room));
      EXPECT_TRUE(joined.ok()) << joined.error().describe();
    }
    return *room;
  }

  std::string send_secret(E2eeDevice& from, const std::string& room, const std::vector<std::string>& members,
                          const std::string& body) {
    auto prepared = rt.block_on(from.sync->prepare_room_for_sending(room, members, RoomKeySettings{}));
    EXPECT_TRUE(prepared.ok()) << prepared.error().describe();
    json content = {{"msgtype", "m.text"}, {"body", body}};
    auto sent = rt.block_on(from.sync->send_encrypted(room, "m.room.message", content, from.api->new_txn_id()));
    EXPECT_TRUE(sent.ok()) << sent.error().describe();
    return sent.ok() ? *sent : std::string{};
  }

  // Syncs `to` until the event fetched from history decrypts, a bounded number of rounds.
  RoomDecryptResult receive_secret(E2eeDevice& to, const std::string& room, const std::string& event_id) {
    RoomDecryptResult last = DecryptionFailure{DecryptionFailureCause::MissingRoomKey, {}, "event not found"};
    for (int i = 0; i < 10; ++i) {
      auto round = rt.block_on(to.sync->sync_once());
      EXPECT_TRUE(round.ok()) << round.error().describe();
      MessagesQuery query;
      query.limit = 20;
      query.filter = json{{"types", {"m.room.encrypted"}}};
      auto page = rt.block_on(to.api->messages(room, query));
      EXPECT_TRUE(page.ok()) << page.error().describe();
      if (!page.ok()) break;
      for (const auto& event : page->chunk) {
        if (event.value("event_id", "") != event_id) continue;
        EXPECT_EQ(event["type"], "m.room.encrypted");
        EXPECT_FALSE(event["content"].contains("body")) << "the server saw the plaintext";
        last = to.sync->decrypt(room, event);
      }
      if (std::holds_alternative<DecryptedRoomEvent>(last)) break;
    }
    return last;
  }

  static void expect_from(const RoomDecryptResult& result, const E2eeDevice& sender, const std::string& body) {
    ASSERT_TRUE(std::holds_alternative<DecryptedRoomEvent>(result))
        << "not decrypted: " << to_string(std::get<DecryptionFailure>(result).cause) << " "
        << std::get<DecryptionFailure>(result).message;
    const auto& decrypted = std::get<DecryptedRoomEvent>(result);
    EXPECT_EQ(decrypted.event["type"], "m.room.message");
    EXPECT_EQ(decrypted.event["content"]["body"], body);
    EXPECT_EQ(decrypted.event["sender"], sender.user_id());
    EXPECT_EQ(decrypted.info.sender, sender.user_id());
    EXPECT_EQ(decrypted.info.sender_device, sender.device_id());
    EXPECT_EQ(decrypted.info.sender_curve25519_key, sender.machine->identity_keys().curve25519);
    EXPECT_EQ(decrypted.info.sender_claimed_ed25519_key, sender.machine->identity_keys().ed25519);
    EXPECT_FALSE(decrypted.info.key_mismatch);
    EXPECT_FALSE(decrypted.info.forwarded);
  }

  // The server's count of this device's unclaimed one-time keys; an empty upload changes nothing.
  std::int64_t server_one_time_keys(E2eeDevice& d) {
    auto answer = rt.block_on(d.api->request_json("POST", make_path({"_matrix", "client", "v3", "keys", "upload"}),
                                                  {}, json::object()));
    EXPECT_TRUE(answer.ok()) << answer.error().describe();
    if (!answer.ok()) return -1;
    return answer->value("one_time_key_counts", json::object()).value("signed_curve25519", std::int64_t{0});
  }

  Runtime rt;
  std::shared_ptr<http::HttpClient> http = std::make_shared<http::HttpClient>(rt.executor());
};

TEST_F(E2eeHomeserverTest, EncryptedMessagesTravelBothWays) {
  MORVANE_REQUIRE_HOMESERVER(url);
  auto alice = device(url, testing::unique_name("alice"), "alice-password", true);
  auto bob = device(url, testing::unique_name("bob"), "bob-password", true);
  ASSERT_TRUE(alice && bob);
  sync_rounds(*alice, 2);
  sync_rounds(*bob, 2);
  EXPECT_GT(server_one_time_keys(*alice), 0) << "keys were not uploaded";
  EXPECT_GT(server_one_time_keys(*bob), 0);

  const std::string room = encrypted_room(*alice, {bob.get()});
  ASSERT_FALSE(room.empty());
  const std::vector<std::string> members = {alice->user_id(), bob->user_id()};

  const std::string to_bob = send_secret(*alice, room, members, "for bob's eyes only");
  ASSERT_FALSE(to_bob.empty());
  expect_from(receive_secret(*bob, room, to_bob), *alice, "for bob's eyes only");

  const std::string to_alice = send_secret(*bob, room, members, "and back to alice");
  ASSERT_FALSE(to_alice.empty());
  expect_from(receive_secret(*alice, room, to_alice), *bob, "and back to alice");

  // A second message reuses the shared key: no new to-device traffic is needed.
  const std::string again = send_secret(*alice, room, members, "second message");
  auto second = receive_secret(*bob, room, again);
  expect_from(second, *alice, "second message");
  if (std::holds_alternative<DecryptedRoomEvent>(second)) {
    EXPECT_EQ(std::get<DecryptedRoomEvent>(second).info.message_index, 1u);
  }
}

TEST_F(E2eeHomeserverTest, ClaimedOneTimeKeyIsReplenished) {
  MORVANE_REQUIRE_HOMESERVER(url);
  auto alice = device(url, testing::unique_name("alice"), "alice-password", true);
  auto bob = device(url, testing::unique_name("bob"), "bob-password", true);
  ASSERT_TRUE(alice && bob);
  sync_rounds(*alice, 2);
  sync_rounds(*bob, 2);
  const std::int64_t full = server_one_time_keys(*alice);
  ASSERT_GT(full, 0);

  const std::string room = encrypted_room(*alice, {bob.get()});
  ASSERT_FALSE(room.empty());
  // Bob opening a session with Alice's device takes one of her keys.
  ASSERT_TRUE(rt.block_on(bob->sync->prepare_room_for_sending(room, {alice->user_id(), bob->user_id()},
                                                              RoomKeySettings{}))
                  .ok());
  EXPECT_EQ(server_one_time_keys(*alice), full - 1);

  for (int i = 0; i < 5 && server_one_time_keys(*alice) < full; ++i) sync_rounds(*alice, 1);
  EXPECT_EQ(server_one_time_keys(*alice), full);
}

TEST_F(E2eeHomeserverTest, OwnOtherDeviceReadsWhatThisOneSends) {
  MORVANE_REQUIRE_HOMESERVER(url);
  const std::string name = testing::unique_name("alice");
  const std::string password = "pw-" + testing::unique_name("p");
  auto first = device(url, name, password, true);
  auto second = device(url, name, password, false);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->user_id(), second->user_id());
  ASSERT_NE(first->device_id(), second->device_id());
  sync_rounds(*second, 2);
  sync_rounds(*first, 2);

  const std::string room = encrypted_room(*first, {});
  ASSERT_FALSE(room.empty());
  const std::string event_id = send_secret(*first, room, {first->user_id()}, "note to self");
  ASSERT_FALSE(event_id.empty());
  expect_from(receive_secret(*second, room, event_id), *first, "note to self");
}

}  // namespace
}  // namespace matrix::crypto
