#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "matrix/api/api_client.hpp"
#include "matrix/api/url.hpp"
#include "matrix/crypto/crypto_store.hpp"
#include "matrix/crypto/encryption_sync.hpp"
#include "matrix/crypto/olm_machine.hpp"
#include "matrix/crypto/sqlite_crypto_store.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/testing/fault_server.hpp"
#include "matrix/testing/test_homeserver.hpp"

using namespace std::chrono_literals;

namespace matrix::crypto {
namespace {

using nlohmann::json;

namespace fs = std::filesystem;

// One signed-in device with its encryption machine and encryption sync.
struct E2eeDevice {
  std::unique_ptr<ApiClient> api;
  std::shared_ptr<CryptoStore> store = std::make_shared<MemoryCryptoStore>();
  std::unique_ptr<OlmMachine> machine;
  std::unique_ptr<EncryptionSync> sync;
  SecureBuffer pickle_key;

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
    d->pickle_key = random_pickle_key();
    if (!store_dir.empty()) {
      d->store = open_sqlite_store(session->user_id, session->device_id);
      if (!d->store) return nullptr;
    }
    if (!start_machine(*d, session->user_id, session->device_id)) return nullptr;
    return d;
  }

  bool start_machine(E2eeDevice& d, const std::string& user_id, const std::string& device_id) {
    auto opened = OlmMachine::open(user_id, device_id, d.store, d.pickle_key);
    EXPECT_TRUE(opened.ok()) << opened.error().describe();
    if (!opened.ok()) return false;
    d.machine = std::move(opened).value();
    d.sync = std::make_unique<EncryptionSync>(*d.machine, *d.api);
    d.sync->set_poll_timeout(200ms);
    return true;
  }

  // Keeps the crypto stores of this test in SQLite files under a fresh folder.
  void use_sqlite_stores() {
    std::string pattern = (fs::temp_directory_path() / "morvane-e2ee-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    store_dir = pattern;
    std::random_device random;
    for (auto& b : store_key) b = static_cast<std::uint8_t>(random() & 0xff);
  }
  void TearDown() override {
    if (!store_dir.empty()) fs::remove_all(store_dir);
  }

  std::shared_ptr<CryptoStore> open_sqlite_store(const std::string& user_id, const std::string& device_id) {
    auto opened = SqliteCryptoStore::open(store_dir / (device_id + ".sqlite3"), store_key, user_id, device_id);
    EXPECT_TRUE(opened.ok()) << opened.error().describe();
    if (!opened.ok()) return nullptr;
    return std::shared_ptr<CryptoStore>(std::move(opened).value());
  }

  // What a program restart does: everything in memory goes, the session and
  // the store files stay, and the device comes back from them.
  void restart(E2eeDevice& d) {
    auto session = d.api->session();
    ASSERT_TRUE(session.has_value());
    const std::string url = d.api->homeserver_url();
    d.sync.reset();
    d.machine.reset();
    d.store.reset();
    d.api = std::make_unique<ApiClient>(http, url);
    d.api->set_session(session);
    d.store = open_sqlite_store(session->user_id, session->device_id);
    ASSERT_TRUE(d.store);
    ASSERT_TRUE(start_machine(d, session->user_id, session->device_id));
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

  // The encrypted event `event_id` as /messages of `d` answers it; null when absent.
  json fetch_event(E2eeDevice& d, const std::string& room, const std::string& event_id) {
    MessagesQuery query;
    query.limit = 50;
    query.filter = json{{"types", {"m.room.encrypted"}}};
    auto page = rt.block_on(d.api->messages(room, query));
    EXPECT_TRUE(page.ok()) << page.error().describe();
    if (!page.ok()) return nullptr;
    for (const auto& event : page->chunk) {
      if (event.value("event_id", "") == event_id) return event;
    }
    return nullptr;
  }

  // Fetches the event from history once and decrypts it without further syncing.
  RoomDecryptResult decrypt_from_history(E2eeDevice& d, const std::string& room, const std::string& event_id) {
    json event = fetch_event(d, room, event_id);
    if (event.is_null()) return DecryptionFailure{DecryptionFailureCause::Malformed, {}, "event not found"};
    return d.sync->decrypt(room, event);
  }

  static DecryptionFailureCause cause_of(const RoomDecryptResult& result) {
    EXPECT_TRUE(std::holds_alternative<DecryptionFailure>(result)) << "decrypted where it must not";
    if (!std::holds_alternative<DecryptionFailure>(result)) return DecryptionFailureCause::Malformed;
    return std::get<DecryptionFailure>(result).cause;
  }

  // Syncs `d` until it knows `device_id` of `user_id`, a bounded number of rounds.
  bool learn_device(E2eeDevice& d, const std::string& user_id, const std::string& device_id) {
    for (int i = 0; i < 10; ++i) {
      sync_rounds(d, 1);
      bool known = d.sync->with_machine([&](const OlmMachine& m) {
        for (const auto& device : m.user_devices(user_id)) {
          if (device.device_id == device_id) return true;
        }
        return false;
      });
      if (known) return true;
    }
    return false;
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
  fs::path store_dir;  // empty: stores in memory
  std::array<std::uint8_t, store::kStoreKeySize> store_key{};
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

TEST_F(E2eeHomeserverTest, SqliteStoredDevicesReadOldAndNewMessagesAfterARestart) {
  MORVANE_REQUIRE_HOMESERVER(url);
  use_sqlite_stores();
  auto alice = device(url, testing::unique_name("alice"), "alice-password", true);
  auto bob = device(url, testing::unique_name("bob"), "bob-password", true);
  ASSERT_TRUE(alice && bob);
  sync_rounds(*alice, 2);
  sync_rounds(*bob, 2);
  const std::string room = encrypted_room(*alice, {bob.get()});
  ASSERT_FALSE(room.empty());
  const std::vector<std::string> members = {alice->user_id(), bob->user_id()};

  const std::string to_bob = send_secret(*alice, room, members, "before the restart, to bob");
  expect_from(receive_secret(*bob, room, to_bob), *alice, "before the restart, to bob");
  const std::string to_alice = send_secret(*bob, room, members, "before the restart, to alice");
  expect_from(receive_secret(*alice, room, to_alice), *bob, "before the restart, to alice");
  const std::string alice_session =
      fetch_event(*alice, room, to_bob).value("content", json::object()).value("session_id", "");

  const auto alice_keys = alice->machine->identity_keys();
  const auto bob_keys = bob->machine->identity_keys();
  restart(*alice);
  restart(*bob);
  ASSERT_TRUE(alice->machine && bob->machine);
  EXPECT_EQ(alice->machine->identity_keys().ed25519, alice_keys.ed25519);
  EXPECT_EQ(bob->machine->identity_keys().curve25519, bob_keys.curve25519);
  // Each goes on reading its to-device inbox where it stopped: a message it had
  // already decrypted would fail again and pass for a broken session, which
  // the other side would see as an m.dummy opening a replacement.
  for (int i = 0; i < 2; ++i) {
    for (auto* d : {alice.get(), bob.get()}) {
      auto round = rt.block_on(d->sync->sync_once());
      ASSERT_TRUE(round.ok()) << round.error().describe();
      for (const auto& to_device : round->to_device) {
        EXPECT_NE(to_device.event.value("type", ""), "m.dummy") << d->user_id() << " got a session repair";
      }
    }
  }

  const std::string after_to_bob = send_secret(*alice, room, members, "after the restart, to bob");
  expect_from(receive_secret(*bob, room, after_to_bob), *alice, "after the restart, to bob");
  const std::string after_to_alice = send_secret(*bob, room, members, "after the restart, to alice");
  expect_from(receive_secret(*alice, room, after_to_alice), *bob, "after the restart, to alice");
  // Alice's room key came back from disk rather than being replaced.
  EXPECT_EQ(fetch_event(*bob, room, after_to_bob).value("content", json::object()).value("session_id", ""),
            alice_session);

  // History fetched again: both read every message, their own included.
  struct Old {
    const std::string& event_id;
    E2eeDevice& sender;
    const char* body;
  };
  const Old history[] = {{to_bob, *alice, "before the restart, to bob"},
                         {to_alice, *bob, "before the restart, to alice"},
                         {after_to_bob, *alice, "after the restart, to bob"},
                         {after_to_alice, *bob, "after the restart, to alice"}};
  for (auto* reader : {alice.get(), bob.get()}) {
    for (const auto& old : history) {
      SCOPED_TRACE(reader->user_id() + " reads " + old.body);
      expect_from(decrypt_from_history(*reader, room, old.event_id), old.sender, old.body);
    }
  }
}

TEST_F(E2eeHomeserverTest, LaterDevicesCannotReadEarlierMessagesButReadLaterOnes) {
  MORVANE_REQUIRE_HOMESERVER(url);
  const std::string bob_name = testing::unique_name("bob");
  auto alice = device(url, testing::unique_name("alice"), "alice-password", true);
  auto bob = device(url, bob_name, "bob-password", true);
  // Carol's device exists from the start; she is only invited after the first message.
  auto carol = device(url, testing::unique_name("carol"), "carol-password", true);
  ASSERT_TRUE(alice && bob && carol);
  sync_rounds(*alice, 2);
  sync_rounds(*bob, 2);
  sync_rounds(*carol, 2);
  const std::string room = encrypted_room(*alice, {bob.get()});
  ASSERT_FALSE(room.empty());

  const std::string early = send_secret(*alice, room, {alice->user_id(), bob->user_id()}, "early");
  expect_from(receive_secret(*bob, room, early), *alice, "early");

  // Bob signs in on a second device after the message was sent.
  auto bob2 = device(url, bob_name, "bob-password", false);
  ASSERT_TRUE(bob2);
  sync_rounds(*bob2, 2);
  ASSERT_TRUE(rt.block_on(alice->api->invite(room, carol->user_id())).ok());
  ASSERT_TRUE(rt.block_on(carol->api->join(room)).ok());
  sync_rounds(*carol, 1);

  EXPECT_EQ(cause_of(decrypt_from_history(*bob2, room, early)), DecryptionFailureCause::SentBeforeDeviceExisted);
  EXPECT_EQ(cause_of(decrypt_from_history(*carol, room, early)), DecryptionFailureCause::MissingRoomKey);

  ASSERT_TRUE(learn_device(*alice, bob->user_id(), bob2->device_id())) << "bob's new device never showed up";
  const std::vector<std::string> members = {alice->user_id(), bob->user_id(), carol->user_id()};
  const std::string late = send_secret(*alice, room, members, "late");
  expect_from(receive_secret(*bob2, room, late), *alice, "late");
  expect_from(receive_secret(*carol, room, late), *alice, "late");
  expect_from(receive_secret(*bob, room, late), *alice, "late");

  // The key they now hold starts at the later message: the early one stays closed.
  for (auto* later : {bob2.get(), carol.get()}) {
    SCOPED_TRACE(later->device_id());
    EXPECT_EQ(cause_of(decrypt_from_history(*later, room, early)), DecryptionFailureCause::UnknownMessageIndex);
  }
}

// Flips one character in the middle of a base64 ciphertext.
void alter_one_character(std::string& ciphertext) {
  ASSERT_GT(ciphertext.size(), 10u);
  char& c = ciphertext[ciphertext.size() / 2];
  c = c == 'A' ? 'B' : 'A';
}

TEST_F(E2eeHomeserverTest, CiphertextAlteredInTransitIsRejected) {
  MORVANE_REQUIRE_HOMESERVER(url);
  // Bob talks to the homeserver through a proxy that alters one event in /messages answers.
  testing::FaultServer proxy;
  std::mutex target_mutex;
  std::string target;
  std::atomic<int> altered{0};
  proxy.proxy_to(url, [&](const testing::RecordedRequest& request, testing::CannedResponse& response) {
    if (response.status != 200 || !request.path.ends_with("/messages")) return;
    std::lock_guard lock(target_mutex);
    if (target.empty()) return;
    json body = json::parse(response.body, nullptr, false);
    if (!body.is_object() || !body.contains("chunk")) return;
    for (auto& event : body["chunk"]) {
      if (event.value("event_id", "") != target) continue;
      alter_one_character(event["content"]["ciphertext"].get_ref<std::string&>());
      ++altered;
    }
    response.body = body.dump();
  });

  auto alice = device(url, testing::unique_name("alice"), "alice-password", true);
  auto bob = device(proxy.url(), testing::unique_name("bob"), "bob-password", true);
  ASSERT_TRUE(alice && bob);
  sync_rounds(*alice, 2);
  sync_rounds(*bob, 2);
  const std::string room = encrypted_room(*alice, {bob.get()});
  ASSERT_FALSE(room.empty());
  const std::vector<std::string> members = {alice->user_id(), bob->user_id()};
  const std::string first = send_secret(*alice, room, members, "first");
  expect_from(receive_secret(*bob, room, first), *alice, "first");

  // Same room key as the first, so only the alteration stands in the way.
  const std::string second = send_secret(*alice, room, members, "second");
  {
    std::lock_guard lock(target_mutex);
    target = second;
  }
  auto tampered = decrypt_from_history(*bob, room, second);
  EXPECT_EQ(altered.load(), 1);
  ASSERT_TRUE(std::holds_alternative<DecryptionFailure>(tampered));
  EXPECT_EQ(std::get<DecryptionFailure>(tampered).cause, DecryptionFailureCause::Tampered)
      << std::get<DecryptionFailure>(tampered).message;

  // The rejected copy left nothing behind: the genuine one still decrypts.
  {
    std::lock_guard lock(target_mutex);
    target.clear();
  }
  expect_from(decrypt_from_history(*bob, room, second), *alice, "second");
}

TEST_F(E2eeHomeserverTest, ReplayedMessageIndexUnderAnotherEventIdIsRejected) {
  MORVANE_REQUIRE_HOMESERVER(url);
  auto alice = device(url, testing::unique_name("alice"), "alice-password", true);
  auto bob = device(url, testing::unique_name("bob"), "bob-password", true);
  ASSERT_TRUE(alice && bob);
  sync_rounds(*alice, 2);
  sync_rounds(*bob, 2);
  const std::string room = encrypted_room(*alice, {bob.get()});
  ASSERT_FALSE(room.empty());
  const std::string event_id = send_secret(*alice, room, {alice->user_id(), bob->user_id()}, "only once");
  expect_from(receive_secret(*bob, room, event_id), *alice, "only once");

  const json event = fetch_event(*bob, room, event_id);
  ASSERT_TRUE(event.is_object());
  struct Case {
    const char* name;
    std::string event_id;
    std::int64_t ts_shift;
    bool accepted;
  };
  const Case cases[] = {
      {"the same event again", event_id, 0, true},
      {"another event id and time", "$replay-" + testing::unique_name("e"), 1000, false},
      {"another event id, same time", "$replay-" + testing::unique_name("e"), 0, false},
      {"the same id at another time", event_id, 1000, false},
      {"the same event once more", event_id, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json copy = event;
    copy["event_id"] = c.event_id;
    copy["origin_server_ts"] = event.value("origin_server_ts", std::int64_t{0}) + c.ts_shift;
    auto result = bob->sync->decrypt(room, copy);
    if (c.accepted) {
      expect_from(result, *alice, "only once");
    } else {
      EXPECT_EQ(cause_of(result), DecryptionFailureCause::ReplayedMessageIndex);
    }
  }
}

TEST_F(E2eeHomeserverTest, ServerCopyOfOwnDeviceKeysVerifiesWithOurSignature) {
  MORVANE_REQUIRE_HOMESERVER(url);
  auto alice = device(url, testing::unique_name("alice"), "alice-password", true);
  ASSERT_TRUE(alice);
  sync_rounds(*alice, 2);

  json query = {{"device_keys", {{alice->user_id(), json::array()}}}};
  auto answer = rt.block_on(
      alice->api->request_json("POST", make_path({"_matrix", "client", "v3", "keys", "query"}), {}, query));
  ASSERT_TRUE(answer.ok()) << answer.error().describe();
  const json listed = answer->value("device_keys", json::object()).value(alice->user_id(), json::object());
  ASSERT_TRUE(listed.contains(alice->device_id())) << "our device is not on the server";
  const auto& ours = alice->machine->identity_keys();
  // Checked against our own ed25519 key, not just whatever key the copy carries.
  auto device = parse_device_keys(listed[alice->device_id()], alice->user_id(), alice->device_id(), ours.ed25519);
  ASSERT_TRUE(device.ok()) << device.error().message;
  EXPECT_EQ(device->curve25519, ours.curve25519);
  EXPECT_EQ(device->ed25519, ours.ed25519);
  EXPECT_EQ(device->algorithms, (std::vector<std::string>{kOlmAlgorithm, kMegolmAlgorithm}));

  // A copy altered on the server would not pass the same check.
  json altered = listed[alice->device_id()];
  std::string curve = ours.curve25519;
  curve[0] = curve[0] == 'A' ? 'B' : 'A';
  altered["keys"]["curve25519:" + alice->device_id()] = curve;
  EXPECT_FALSE(parse_device_keys(altered, alice->user_id(), alice->device_id(), ours.ed25519).ok());
}

}  // namespace
}  // namespace matrix::crypto
