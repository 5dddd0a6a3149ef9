#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crypto_fake_server.hpp"
#include "matrix/crypto/sqlite_crypto_store.hpp"

namespace matrix::crypto {
namespace {

namespace fs = std::filesystem;

using testing::FakeKeyServer;
using testing::send_room_message;
using testing::settle;
using testing::TestClock;
using testing::TestDevice;

using Key = std::array<std::uint8_t, store::kStoreKeySize>;

Key key_of(std::uint8_t seed) {
  Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed * 7 + i);
  return key;
}

// Every text written below carries this word, so one search covers them all.
constexpr std::string_view kMarker = "zebracanary";
const std::string kRoom = "!" + std::string(kMarker) + ":x";

class CryptoSqliteStore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "morvane-cstore-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    path = dir / "crypto.sqlite3";
  }
  void TearDown() override { fs::remove_all(dir); }

  std::unique_ptr<SqliteCryptoStore> open_store(const std::string& user = "@alice:x",
                                                const std::string& device = "ALICE", Key key = key_of(1)) {
    auto opened = SqliteCryptoStore::open(path, key, user, device);
    EXPECT_TRUE(opened.ok()) << opened.error().message;
    if (!opened) return nullptr;
    return std::move(opened).value();
  }

  // Every byte the store left on disk: the database and its journal files.
  std::vector<char> bytes_on_disk() const {
    std::vector<char> all;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }
  static bool contains(const std::vector<char>& hay, std::string_view needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
  }

  fs::path dir;
  fs::path path;
};

std::string marked(std::string_view what) { return std::string(kMarker) + "-" + std::string(what); }

TEST_F(CryptoSqliteStore, EveryRecordKindSurvivesReopenAndUpdatesInPlace) {
  {
    auto store = open_store();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->load_account().value().has_value());
    ASSERT_TRUE(store->save_account(marked("account-pickle-old"), {{"one_time_key_count", 1}}).ok());
    ASSERT_TRUE(store->save_account(marked("account-pickle"), {{"one_time_key_count", 7}}).ok());
    ASSERT_TRUE(store->save_olm_session({"curveB", "s1", marked("olm-old"), 10, 11}).ok());
    ASSERT_TRUE(store->save_olm_session({"curveB", "s1", marked("olm-1"), 10, 20}).ok());
    ASSERT_TRUE(store->save_olm_session({"curveB", "s2", marked("olm-2"), 30, 30}).ok());
    ASSERT_TRUE(store->save_inbound_group_session(
                         {kRoom, "curveB", "g1", "edB", marked("inbound"), true, {"curveC", "curveD"}})
                    .ok());
    StoredOutboundGroupSession outbound{kRoom, "o1", marked("outbound"), 40, 3,
                                        {{"@bob:x", {{"BOB", 0}}}}, {{"rotation_period_msgs", 100}}};
    ASSERT_TRUE(store->save_outbound_group_session(outbound).ok());
    outbound.room_id = "!gone:x";
    ASSERT_TRUE(store->save_outbound_group_session(outbound).ok());
    ASSERT_TRUE(store->remove_outbound_group_session("!gone:x").ok());
    ASSERT_TRUE(store->save_devices("@bob:x", {{"BOB", {{"curve25519", "curveB"}}}}).ok());
    ASSERT_TRUE(store->save_tracked_user("@bob:x", true).ok());
    ASSERT_TRUE(store->save_tracked_user("@bob:x", false).ok());
    ASSERT_TRUE(store->save_tracked_user("@carol:x", true).ok());
    ASSERT_TRUE(store->save_tracked_user("@dave:x", true).ok());
    ASSERT_TRUE(store->remove_tracked_user("@dave:x").ok());
    ASSERT_TRUE(store->save_message_index("g1", 4, {"$e4", 444}).ok());
  }

  auto store = open_store();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->load_account().value(), marked("account-pickle"));
  EXPECT_EQ(store->load_account_state().value()["one_time_key_count"], 7);

  auto olm = store->load_olm_sessions().value();
  ASSERT_EQ(olm.size(), 2u);
  EXPECT_EQ(olm[0].session_id, "s1");
  EXPECT_EQ(olm[0].pickle, marked("olm-1"));
  EXPECT_EQ(olm[0].created_ms, 10);
  EXPECT_EQ(olm[0].last_used_ms, 20);
  EXPECT_EQ(olm[1].sender_key, "curveB");
  EXPECT_EQ(olm[1].pickle, marked("olm-2"));

  auto inbound = store->load_inbound_group_sessions().value();
  ASSERT_EQ(inbound.size(), 1u);
  EXPECT_EQ(inbound[0].room_id, kRoom);
  EXPECT_EQ(inbound[0].sender_key, "curveB");
  EXPECT_EQ(inbound[0].session_id, "g1");
  EXPECT_EQ(inbound[0].signing_key, "edB");
  EXPECT_EQ(inbound[0].pickle, marked("inbound"));
  EXPECT_TRUE(inbound[0].forwarded);
  EXPECT_EQ(inbound[0].forwarding_chain, (std::vector<std::string>{"curveC", "curveD"}));

  auto outbound = store->load_outbound_group_sessions().value();
  ASSERT_EQ(outbound.size(), 1u);
  EXPECT_EQ(outbound[0].room_id, kRoom);
  EXPECT_EQ(outbound[0].session_id, "o1");
  EXPECT_EQ(outbound[0].pickle, marked("outbound"));
  EXPECT_EQ(outbound[0].created_ms, 40);
  EXPECT_EQ(outbound[0].message_count, 3u);
  EXPECT_EQ(outbound[0].shared_with["@bob:x"]["BOB"], 0);
  EXPECT_EQ(outbound[0].settings["rotation_period_msgs"], 100);

  EXPECT_EQ(store->load_devices().value()["@bob:x"]["BOB"]["curve25519"], "curveB");
  EXPECT_EQ(store->load_tracked_users().value(), (std::map<std::string, bool>{{"@bob:x", false}, {"@carol:x", true}}));

  auto index = store->load_message_index("g1", 4).value();
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->event_id, "$e4");
  EXPECT_EQ(index->origin_server_ts, 444);
  EXPECT_FALSE(store->load_message_index("g1", 5).value().has_value());
  EXPECT_FALSE(store->load_message_index("g2", 4).value().has_value());

  // Nothing of what went in is readable in the files.
  store.reset();
  auto bytes = bytes_on_disk();
  ASSERT_FALSE(bytes.empty());
  EXPECT_FALSE(contains(bytes, kMarker));
  EXPECT_FALSE(contains(bytes, "@bob:x"));
  EXPECT_FALSE(contains(bytes, "curveB"));
}

TEST_F(CryptoSqliteStore, RefusesAWrongKeyAndAnotherAccount) {
  ASSERT_TRUE(open_store());
  struct Case {
    const char* name;
    std::string user;
    std::string device;
    Key key;
    std::string error;
  };
  const Case cases[] = {
      {"wrong key", "@alice:x", "ALICE", key_of(2), "store key does not match"},
      {"other user", "@mallory:x", "ALICE", key_of(1), "belongs to another account"},
      {"other device", "@alice:x", "OTHER", key_of(1), "belongs to another account"},
  };
  for (const auto& c : cases) {
    auto opened = SqliteCryptoStore::open(path, c.key, c.user, c.device);
    ASSERT_FALSE(opened.ok()) << c.name;
    EXPECT_NE(opened.error().message.find(c.error), std::string::npos) << c.name << ": " << opened.error().message;
  }
  // The refused attempts changed nothing: the owner still opens it.
  EXPECT_TRUE(open_store());
}

TEST_F(CryptoSqliteStore, SavesFailLoudlyWhileAnotherConnectionHoldsTheWriteLock) {
  store::OpenOptions options;
  options.busy_timeout = std::chrono::milliseconds(0);
  auto opened = SqliteCryptoStore::open(path, key_of(1), "@alice:x", "ALICE", options);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  auto store = std::move(opened).value();

  auto other = store::Database::open(path, key_of(1), options);
  ASSERT_TRUE(other.ok()) << other.error().message;
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());

  EXPECT_FALSE(store->save_account("pickle", nlohmann::json::object()).ok());
  EXPECT_FALSE(store->save_olm_session({"curveB", "s1", "pickle", 1, 1}).ok());
  EXPECT_FALSE(store->save_tracked_user("@bob:x", true).ok());
  EXPECT_FALSE(store->save_message_index("g1", 1, {"$e", 1}).ok());

  ASSERT_TRUE(other->exec("ROLLBACK").ok());
  EXPECT_TRUE(store->save_tracked_user("@bob:x", true).ok());

  // A closed store refuses too, with its own text.
  store->close();
  auto closed = store->save_tracked_user("@bob:x", false);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().message, "the crypto store is closed");
}

TEST_F(CryptoSqliteStore, AtomicallyRollsBackEverySaveWhenOneFails) {
  auto store = open_store();
  ASSERT_TRUE(store);
  auto status = store->atomically([&]() -> Status {
    if (auto saved = store->save_tracked_user("@bob:x", true); !saved) return saved;
    return Error::internal("the second save failed");
  });
  EXPECT_FALSE(status.ok());
  EXPECT_TRUE(store->load_tracked_users().value().empty());

  ASSERT_TRUE(store->atomically([&]() -> Status {
                     if (auto saved = store->save_tracked_user("@bob:x", true); !saved) return saved;
                     return store->save_tracked_user("@carol:x", true);
                   })
                  .ok());
  EXPECT_EQ(store->load_tracked_users().value().size(), 2u);
}

TEST_F(CryptoSqliteStore, MachineWithholdsKeysItCouldNotSave) {
  store::OpenOptions options;
  options.busy_timeout = std::chrono::milliseconds(0);
  auto opened = SqliteCryptoStore::open(path, key_of(1), "@alice:x", "ALICE", options);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  std::shared_ptr<SqliteCryptoStore> store = std::move(opened).value();
  auto other = store::Database::open(path, key_of(1), options);
  ASSERT_TRUE(other.ok()) << other.error().message;
  TestClock clock;

  // A new account that cannot be saved is not handed out.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());
  EXPECT_FALSE(OlmMachine::open("@alice:x", "ALICE", store, testing::test_pickle_key(), clock.clock()).ok());
  ASSERT_TRUE(other->exec("ROLLBACK").ok());
  auto machine = OlmMachine::open("@alice:x", "ALICE", store, testing::test_pickle_key(), clock.clock());
  ASSERT_TRUE(machine.ok()) << machine.error().message;

  auto uploads = [&] {
    auto requests = (*machine)->outgoing_requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const auto& r) { return r.kind == OutgoingRequestKind::KeysUpload; });
  };
  // Fresh one-time keys only go to the server once they are on disk.
  store->close();
  EXPECT_EQ(uploads(), 0);
  EXPECT_EQ(uploads(), 0);  // still withheld, not marked as in flight
}

TEST_F(CryptoSqliteStore, DamagedOrClosedStoreFailsToLoadInsteadOfLookingEmpty) {
  struct Case {
    const char* name;
    const char* damage;
    std::string error;
  };
  const Case cases[] = {
      {"damaged account state", "UPDATE account SET state = 'not json'", "account state is damaged"},
      {"damaged device list", "UPDATE devices SET devices = '{'", "device list is damaged"},
      {"lost table", "DROP TABLE inbound_group_sessions", "no such table"},
  };
  for (const auto& c : cases) {
    path = dir / (std::string(c.name) + ".sqlite3");
    {
      std::shared_ptr<SqliteCryptoStore> store = open_store();
      ASSERT_TRUE(store);
      ASSERT_TRUE(OlmMachine::open("@alice:x", "ALICE", store, testing::test_pickle_key()).ok()) << c.name;
      ASSERT_TRUE(store->save_devices("@bob:x", {{"BOB", {{"curve25519", "curveB"}}}}).ok());
    }
    {
      auto db = store::Database::open(path, key_of(1));
      ASSERT_TRUE(db.ok()) << db.error().message;
      ASSERT_TRUE(db->exec(c.damage).ok()) << c.name;
    }
    std::shared_ptr<SqliteCryptoStore> store = open_store();
    ASSERT_TRUE(store);
    auto opened = OlmMachine::open("@alice:x", "ALICE", store, testing::test_pickle_key());
    ASSERT_FALSE(opened.ok()) << c.name;
    EXPECT_NE(opened.error().message.find(c.error), std::string::npos) << c.name << ": " << opened.error().message;
  }

  auto store = open_store();
  ASSERT_TRUE(store);
  store->close();
  auto account = store->load_account();
  ASSERT_FALSE(account.ok());
  EXPECT_EQ(account.error().message, "the crypto store is closed");
  EXPECT_FALSE(store->load_message_index("g1", 0).ok());
  EXPECT_FALSE(store->load_tracked_users().ok());
}

// Alice runs on the SQLite store, Bob in memory.
class CryptoSqliteMachine : public CryptoSqliteStore {
 protected:
  static const DecryptedRoomEvent* decrypted(const RoomDecryptResult& result) {
    return std::get_if<DecryptedRoomEvent>(&result);
  }
  void open_alice() {
    alice_store = std::shared_ptr<SqliteCryptoStore>(open_store());
    ASSERT_TRUE(alice_store);
    auto opened = OlmMachine::open("@alice:x", "ALICE", alice_store, testing::test_pickle_key(), clock.clock());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    alice.machine = std::move(opened).value();
  }
  void restart_alice() {
    alice.machine.reset();
    alice_store.reset();
    open_alice();
  }
  RoomDecryptResult receive(TestDevice& device, const nlohmann::json& event) {
    server.sync_into(*device);
    server.flush(*device);
    return device->decrypt_room_event(kRoom, event);
  }
  void SetUp() override {
    CryptoSqliteStore::SetUp();
    alice.user = "@alice:x";
    alice.device = "ALICE";
    alice.clock = &clock;
    open_alice();
    bob.user = "@bob:x";
    bob.device = "BOB";
    bob.clock = &clock;
    bob.open();
  }
  void TearDown() override {
    alice.machine.reset();
    alice_store.reset();
    CryptoSqliteStore::TearDown();
  }

  TestClock clock;
  FakeKeyServer server;
  std::shared_ptr<SqliteCryptoStore> alice_store;
  TestDevice alice;
  TestDevice bob;
  const std::vector<std::string> members = {"@alice:x", "@bob:x"};
};

TEST_F(CryptoSqliteMachine, RestartedMachineKeepsAccountSessionsAndKeys) {
  settle(server, {&alice, &bob});
  const auto identity = alice->identity_keys();
  auto from_bob = send_room_message(server, bob, kRoom, members, marked("from bob"));
  ASSERT_TRUE(decrypted(receive(alice, from_bob)));
  auto from_alice = send_room_message(server, alice, kRoom, members, marked("from alice"));
  ASSERT_TRUE(decrypted(receive(bob, from_alice)));
  const int claims_before = server.claims;

  restart_alice();
  EXPECT_EQ(alice->identity_keys().curve25519, identity.curve25519);
  EXPECT_EQ(alice->identity_keys().ed25519, identity.ed25519);
  auto old = alice->decrypt_room_event(kRoom, from_bob);  // a re-delivery, same event id
  ASSERT_TRUE(decrypted(old));
  EXPECT_EQ(decrypted(old)->event["content"]["body"], marked("from bob"));
  ASSERT_TRUE(decrypted(alice->decrypt_room_event(kRoom, from_alice)));

  auto newer = send_room_message(server, bob, kRoom, members, marked("after restart"));
  auto at_alice = receive(alice, newer);
  ASSERT_TRUE(decrypted(at_alice));
  EXPECT_EQ(decrypted(at_alice)->event["content"]["body"], marked("after restart"));
  auto reply = send_room_message(server, alice, kRoom, members, marked("reply"));
  ASSERT_TRUE(decrypted(receive(bob, reply)));
  // Alice's outbound room key and both Olm sessions came back from disk.
  EXPECT_EQ(reply["content"]["session_id"], from_alice["content"]["session_id"]);
  EXPECT_EQ(server.claims, claims_before);

  // The replay record survived too: the same index under another event id is refused.
  auto replayed = from_bob;
  replayed["event_id"] = "$other";
  EXPECT_FALSE(decrypted(alice->decrypt_room_event(kRoom, replayed)));

  alice.machine.reset();
  alice_store.reset();
  auto bytes = bytes_on_disk();
  EXPECT_FALSE(contains(bytes, kMarker));
  EXPECT_FALSE(contains(bytes, identity.curve25519));
  EXPECT_FALSE(contains(bytes, "@bob:x"));
}

TEST_F(CryptoSqliteMachine, EncryptingReportsAFailedSaveInsteadOfSending) {
  settle(server, {&alice, &bob});
  auto first = send_room_message(server, alice, kRoom, members, marked("first"));
  ASSERT_TRUE(decrypted(receive(bob, first)));

  alice_store->close();
  auto content = alice->encrypt_room_event(kRoom, "m.room.message", {{"body", marked("unsaved")}});
  ASSERT_FALSE(content.ok());
  EXPECT_EQ(content.error().message, "the crypto store is closed");
  EXPECT_EQ(content.error().message.find(kMarker), std::string::npos);
}

}  // namespace
}  // namespace matrix::crypto
