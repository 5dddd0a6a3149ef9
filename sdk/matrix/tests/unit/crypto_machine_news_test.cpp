#include <gtest/gtest.h>

#include "cross_signing_fixture.hpp"
#include "crypto_fake_server.hpp"

namespace matrix::crypto {
namespace {

using testing::FakeKeyServer;
using testing::TestClock;
using testing::TestDevice;

class CryptoMachineNews : public ::testing::Test {
 protected:
  TestDevice make(const std::string& user, const std::string& device) {
    return testing::open_test_device(user, device, clock);
  }
  void share(TestDevice& from, TestDevice& to, const std::string& room) {
    from->update_tracked_users({to.user});
    server.flush(*from);
    if (auto claim = from->get_missing_sessions({to.user})) server.send(*from, *claim);
    from->discard_room_key(room);
    for (const auto& r : from->share_room_key(room, {to.user}, {})) server.send(*from, r);
    server.sync_into(*to);
  }

  TestClock clock;
  FakeKeyServer server;
};

TEST_F(CryptoMachineNews, EveryStoredRoomKeyIsNotedOnceAndOwnKeysAreNot) {
  auto alice = make("@alice:x", "ALICE");
  auto bob = make("@bob:x", "BOB");
  server.flush(*bob);
  share(alice, bob, "!one:x");
  share(alice, bob, "!two:x");
  auto keys = bob->take_received_room_keys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].room_id, "!one:x");
  EXPECT_EQ(keys[1].room_id, "!two:x");
  EXPECT_EQ(keys[0].sender_key, alice->identity_keys().curve25519);
  EXPECT_NE(keys[0].session_id, keys[1].session_id);
  EXPECT_TRUE(bob->take_received_room_keys().empty());
  // Alice made these keys herself: nothing was received.
  EXPECT_TRUE(alice->take_received_room_keys().empty());
}

TEST_F(CryptoMachineNews, KeyQueriesTellNewIdentitiesFromChangedOnes) {
  auto alice = make("@alice:x", "ALICE");
  auto bob = make("@bob:x", "BOB");
  server.flush(*bob);
  testing::CrossSigningSet bob_keys{"@bob:x"};
  bob_keys.publish(server);
  testing::CrossSigningSet alice_keys{"@alice:x"};
  alice_keys.publish(server);
  (void)alice->take_identity_updates();
  alice->update_tracked_users({"@alice:x", "@bob:x"});
  server.flush(*alice);
  auto first = alice->take_identity_updates();
  ASSERT_EQ(first.new_identities.count("@bob:x"), 1u);
  EXPECT_EQ(first.new_identities.at("@bob:x").master.public_key, bob_keys.master.public_key());
  EXPECT_TRUE(first.changed_identities.empty());
  // Alice's own identity is not another user's identity.
  EXPECT_EQ(first.new_identities.count("@alice:x"), 0u);

  // The same answer again is no change.
  alice->receive_sync_changes(SyncChanges{{}, {"@bob:x"}, {}, {}, {}, {}});
  server.flush(*alice);
  EXPECT_TRUE(alice->take_identity_updates().empty());

  // Neither is a second device of Bob's.
  auto bob2 = make("@bob:x", "BOB2");
  server.flush(*bob2);
  server.sync_into(*alice);
  server.flush(*alice);
  EXPECT_TRUE(alice->take_identity_updates().empty());

  // New cross-signing keys are.
  testing::CrossSigningSet replaced{"@bob:x"};
  replaced.publish(server);
  alice->receive_sync_changes(SyncChanges{{}, {"@bob:x"}, {}, {}, {}, {}});
  server.flush(*alice);
  auto changed = alice->take_identity_updates();
  EXPECT_TRUE(changed.new_identities.empty());
  ASSERT_EQ(changed.changed_identities.count("@bob:x"), 1u);
  EXPECT_EQ(changed.changed_identities.at("@bob:x").master.public_key, replaced.master.public_key());
}

}  // namespace
}  // namespace matrix::crypto
