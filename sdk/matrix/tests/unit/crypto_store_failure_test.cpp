#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cross_signing_fixture.hpp"
#include "crypto_fake_server.hpp"

namespace matrix::crypto {
namespace {

using testing::FakeKeyServer;
using testing::send_room_message;
using testing::settle;
using testing::TestClock;
using testing::TestDevice;

const std::string kRoom = "!room:x";

// A memory store whose named loads fail, as a damaged or unreadable file would.
class FailingStore final : public CryptoStore {
 public:
  explicit FailingStore(std::shared_ptr<MemoryCryptoStore> inner) : inner_(std::move(inner)) {}

  std::set<std::string> failing;

  Result<std::optional<std::string>> load_account() override {
    return fail_or_("account", [&] { return inner_->load_account(); });
  }
  Status save_account(const std::string& pickle, const nlohmann::json& state) override {
    return inner_->save_account(pickle, state);
  }
  Result<nlohmann::json> load_account_state() override {
    return fail_or_("account_state", [&] { return inner_->load_account_state(); });
  }
  Result<std::vector<StoredOlmSession>> load_olm_sessions() override {
    return fail_or_("olm_sessions", [&] { return inner_->load_olm_sessions(); });
  }
  Status save_olm_session(const StoredOlmSession& session) override { return inner_->save_olm_session(session); }
  Result<std::vector<StoredInboundGroupSession>> load_inbound_group_sessions() override {
    return fail_or_("inbound", [&] { return inner_->load_inbound_group_sessions(); });
  }
  Status save_inbound_group_session(const StoredInboundGroupSession& session) override {
    return inner_->save_inbound_group_session(session);
  }
  Result<std::vector<StoredOutboundGroupSession>> load_outbound_group_sessions() override {
    return fail_or_("outbound", [&] { return inner_->load_outbound_group_sessions(); });
  }
  Status save_outbound_group_session(const StoredOutboundGroupSession& session) override {
    return inner_->save_outbound_group_session(session);
  }
  Status remove_outbound_group_session(const std::string& room_id) override {
    return inner_->remove_outbound_group_session(room_id);
  }
  Result<nlohmann::json> load_devices() override {
    return fail_or_("devices", [&] { return inner_->load_devices(); });
  }
  Status save_devices(const std::string& user_id, const nlohmann::json& devices) override {
    return inner_->save_devices(user_id, devices);
  }
  Result<std::map<std::string, bool>> load_tracked_users() override {
    return fail_or_("tracked", [&] { return inner_->load_tracked_users(); });
  }
  Status save_tracked_user(const std::string& user_id, bool dirty) override {
    return inner_->save_tracked_user(user_id, dirty);
  }
  Status remove_tracked_user(const std::string& user_id) override { return inner_->remove_tracked_user(user_id); }
  Result<nlohmann::json> load_identities() override {
    return fail_or_("identities", [&] { return inner_->load_identities(); });
  }
  Status save_identity(const std::string& user_id, const nlohmann::json& identity) override {
    if (failing.contains("save_identity")) return Error::internal("disk I/O error writing identity");
    return inner_->save_identity(user_id, identity);
  }
  Result<std::optional<MessageIndexRecord>> load_message_index(const std::string& session_id,
                                                               std::uint32_t index) override {
    return fail_or_("message_index", [&] { return inner_->load_message_index(session_id, index); });
  }
  Status save_message_index(const std::string& session_id, std::uint32_t index,
                            const MessageIndexRecord& record) override {
    return inner_->save_message_index(session_id, index, record);
  }

 private:
  template <class Load>
  auto fail_or_(const std::string& what, Load load) -> decltype(load()) {
    if (failing.contains(what)) return Error::internal("disk I/O error reading " + what);
    return load();
  }

  std::shared_ptr<MemoryCryptoStore> inner_;
};

class CryptoStoreFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* device : {&alice, &bob}) device->clock = &clock;
    alice.user = "@alice:x";
    alice.device = "ALICE";
    bob.user = "@bob:x";
    bob.device = "BOB";
    alice.open();
    bob.open();
    settle(server, {&alice, &bob});
    // Bob's store now holds every kind of record: account, Olm session, both
    // directions of a room key, Alice's devices and a replay record.
    hello = send_room_message(server, alice, kRoom, members, "hello");
    server.sync_into(*bob);
    ASSERT_TRUE(std::holds_alternative<DecryptedRoomEvent>(bob->decrypt_room_event(kRoom, hello)));
    reply = send_room_message(server, bob, kRoom, members, "reply");
    bob.machine.reset();
  }

  Result<std::unique_ptr<OlmMachine>> open_bob(const std::shared_ptr<CryptoStore>& store) {
    return OlmMachine::open("@bob:x", "BOB", store, testing::test_pickle_key(), clock.clock());
  }

  TestClock clock;
  FakeKeyServer server;
  TestDevice alice;
  TestDevice bob;
  const std::vector<std::string> members = {"@alice:x", "@bob:x"};
  nlohmann::json hello;
  nlohmann::json reply;
};

TEST_F(CryptoStoreFailure, UnreadableStoreFailsToOpenAndKeepsTheDeviceKeys) {
  auto failing = std::make_shared<FailingStore>(bob.store);
  const auto account_before = bob.store->load_account().value();
  ASSERT_TRUE(account_before.has_value());

  for (const char* what : {"account", "account_state", "olm_sessions", "inbound", "outbound", "devices", "tracked",
                           "identities"}) {
    failing->failing = {what};
    auto opened = open_bob(failing);
    ASSERT_FALSE(opened.ok()) << what << ": a machine came up without part of its state";
    EXPECT_EQ(opened.error().message, "disk I/O error reading " + std::string(what));
    // Nothing was written over the stored account, least of all a new one.
    EXPECT_EQ(bob.store->load_account().value(), account_before) << what;
  }

  failing->failing.clear();
  auto opened = open_bob(failing);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  auto& machine = **opened;
  auto old = machine.decrypt_room_event(kRoom, hello);
  ASSERT_TRUE(std::holds_alternative<DecryptedRoomEvent>(old));
  EXPECT_EQ(std::get<DecryptedRoomEvent>(old).event["content"]["body"], "hello");
  EXPECT_TRUE(std::holds_alternative<DecryptedRoomEvent>(machine.decrypt_room_event(kRoom, reply)));
}

TEST_F(CryptoStoreFailure, AnIdentityChangeThatCannotBeSavedIsNotMade) {
  testing::CrossSigningSet alice_keys{"@alice:x"};
  alice_keys.publish(server);
  auto failing = std::make_shared<FailingStore>(bob.store);
  auto opened = open_bob(failing);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  auto& machine = **opened;
  machine.receive_sync_changes(SyncChanges{{}, {"@alice:x"}, {}, {}, {}, {}});
  server.flush(machine);
  ASSERT_EQ(machine.identity_status("@alice:x"), IdentityStatus::Pinned);

  testing::CrossSigningSet replaced{"@alice:x"};
  replaced.publish(server);
  machine.receive_sync_changes(SyncChanges{{}, {"@alice:x"}, {}, {}, {}, {}});
  server.flush(machine);
  ASSERT_EQ(machine.identity_status("@alice:x"), IdentityStatus::PinViolation);

  failing->failing = {"save_identity"};
  auto pinned = machine.pin_identity("@alice:x");
  ASSERT_FALSE(pinned.ok());
  EXPECT_EQ(pinned.error().message, "disk I/O error writing identity");
  EXPECT_EQ(machine.identity_status("@alice:x"), IdentityStatus::PinViolation) << "memory and store stay in step";
  EXPECT_FALSE(machine.withdraw_verification("@alice:x").ok());

  failing->failing.clear();
  ASSERT_TRUE(machine.pin_identity("@alice:x").ok());
  EXPECT_EQ(machine.identity_status("@alice:x"), IdentityStatus::Pinned);
}

TEST_F(CryptoStoreFailure, UnreadableReplayRecordWithholdsTheMessage) {
  auto failing = std::make_shared<FailingStore>(bob.store);
  auto opened = open_bob(failing);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  auto& machine = **opened;

  failing->failing = {"message_index"};
  // Without the record a replay of this index could not be told apart.
  auto replay = hello;
  replay["event_id"] = "$replayed";
  for (const auto* event : {&hello, &replay}) {
    auto result = machine.decrypt_room_event(kRoom, *event);
    ASSERT_TRUE(std::holds_alternative<DecryptionFailure>(result));
    EXPECT_EQ(std::get<DecryptionFailure>(result).cause, DecryptionFailureCause::StoreFailure);
  }

  failing->failing.clear();
  EXPECT_TRUE(std::holds_alternative<DecryptedRoomEvent>(machine.decrypt_room_event(kRoom, hello)));
  auto refused = machine.decrypt_room_event(kRoom, replay);
  ASSERT_TRUE(std::holds_alternative<DecryptionFailure>(refused));
  EXPECT_EQ(std::get<DecryptionFailure>(refused).cause, DecryptionFailureCause::ReplayedMessageIndex);
}

}  // namespace
}  // namespace matrix::crypto
