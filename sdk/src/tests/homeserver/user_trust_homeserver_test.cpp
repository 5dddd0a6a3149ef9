#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "client/client_ffi.hpp"
#include "matrix/api/api_client.hpp"
#include "matrix/api/url.hpp"
#include "matrix/client/client.hpp"
#include "matrix/crypto/encryption_sync.hpp"
#include "matrix/sync/sync_service.hpp"
#include "matrix/testing/eventually.hpp"
#include "matrix/testing/temp_dir.hpp"
#include "matrix/testing/test_homeserver.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"
#include "../cross_signing_owner.hpp"
#include "../sync_watch_recorder.hpp"
#include "tests/homeserver/engine_test_support.hpp"

using namespace std::chrono_literals;

namespace morvane_sdk_ffi::client {
namespace {

using matrix::testing::eventually;
using testing::engine_of;
using testing::register_account;
using testing::sign_in_engine;
using testing::KeyOwner;
using testing::WatchRecorder;

class UserTrustHomeserver : public ::testing::Test {
 protected:
  void SetUp() override {
    MORVANE_REQUIRE_HOMESERVER(found);
    url = found;
    alice_localpart = matrix::testing::unique_name("truster");
    ASSERT_NO_FATAL_FAILURE(register_account(rt, http, url, alice_localpart, alice_password));
    ASSERT_NO_FATAL_FAILURE(sign_in_engine(box, url, "hs-trust", alice_localpart, alice_password));
    slot = std::make_shared<morvane_ffi::HandlerSlot>(&recorder);
    box->start_sync(std::make_unique<morvane_ffi::EventHandlerBridge>(slot));

    std::array<std::uint8_t, 32> key{};
    key.fill(9);
    auto stores = matrix::StoreConfig::open(bob_folder.path(), key);
    ASSERT_TRUE(stores.ok());
    matrix::ClientBuilder builder;
    builder.server_name_or_homeserver_url(url).http_client(http).stores(std::move(stores).value());
    bob.client = *rt.block_on(builder.build());
    bob.localpart = matrix::testing::unique_name("owner");
    bob.password = "pw-bob";
    auto registered = rt.block_on(bob.client->api().register_user(bob.localpart, bob.password, "bob"));
    ASSERT_TRUE(registered.ok()) << registered.error().full_text();
    bob.user_id = registered->user_id;
    ASSERT_TRUE(bob.client->restore_session(*registered).ok());
    matrix::SyncServiceOptions options;
    options.poll_timeout = 2s;
    bob_sync = *matrix::SyncService::build(bob.client, options);
    ASSERT_TRUE(rt.block_on(bob_sync->start()).ok());
  }
  void TearDown() override {
    if (bob_sync) (void)rt.block_on(bob_sync->stop());
    box.reset();
    if (slot) slot->detach();
  }

  ClientFfi& engine() { return engine_of(box); }
  template <class F>
  auto alice_machine(F&& f) {
    return engine().client()->encryption()->with_machine(std::forward<F>(f));
  }
  bool bob_device_cross_signed() {
    const auto device_id = bob.client->session()->device_id;
    return alice_machine([&](const matrix::crypto::OlmMachine& m) {
      for (const auto& d : m.user_devices(bob.user_id))
        if (d.device_id == device_id) return m.is_cross_signed(d);
      return false;
    });
  }

  // Bob shares an encrypted room and a room key with Alice, so her device
  // follows his device list from then on.
  void share_a_room_key_with_alice() {
    const auto alice_id = box->user_id();
    matrix::CreateRoomOptions room_options;
    room_options.preset = matrix::RoomPreset::PrivateChat;
    room_options.invite = {alice_id};
    room_options.initial_state = nlohmann::json::array(
        {{{"type", "m.room.encryption"}, {"state_key", ""}, {"content", {{"algorithm", "m.megolm.v1.aes-sha2"}}}}});
    auto room = rt.block_on(bob.client->api().create_room(room_options));
    ASSERT_TRUE(room.ok()) << room.error().full_text();
    ASSERT_TRUE(engine().runtime().block_on(engine().client()->api().join(*room)).ok());
    const std::vector<std::string> members = {alice_id, bob.user_id};
    ASSERT_TRUE(eventually(
        [&] {
          (void)rt.block_on(
              bob.client->encryption()->prepare_room_for_sending(*room, members, matrix::crypto::RoomKeySettings{}));
          return alice_machine([&](const matrix::crypto::OlmMachine& m) { return m.is_tracked(bob.user_id); });
        },
        30s));
  }

  matrix::Runtime rt;
  std::shared_ptr<matrix::http::HttpClient> http = std::make_shared<matrix::http::HttpClient>(rt.executor());
  std::string url;
  std::string alice_localpart;
  const std::string alice_password = "pw-alice";
  WatchRecorder recorder;
  std::shared_ptr<morvane_ffi::HandlerSlot> slot;
  morvane_ffi::ClientFfiBox box;
  matrix::testing::TempDir bob_folder{"morvane-trust-bob"};
  KeyOwner bob;
  std::shared_ptr<matrix::SyncService> bob_sync;
};

TEST_F(UserTrustHomeserver, AnotherUsersNewIdentityIsUnverifiedAndItsReplacementIsReported) {
  // Alice asks about Bob before he has any identity: nothing to judge, and
  // she cannot pin what she has never seen.
  EXPECT_EQ(box->get_user_trust(bob.user_id), 0);
  EXPECT_EQ(box->pin_user_identity(bob.user_id).message, "no identity known for user");
  EXPECT_FALSE(box->device_verified());

  share_a_room_key_with_alice();

  auto uploaded = bob.upload_identity(rt);
  ASSERT_TRUE(uploaded.ok()) << uploaded.error().full_text();
  auto signed_device = bob.sign_own_device(rt);
  ASSERT_TRUE(signed_device.ok()) << signed_device.error().full_text();
  ASSERT_TRUE(eventually([&] { return bob_device_cross_signed(); }, 30s)) << "Alice sees Bob's device cross-signed";
  EXPECT_EQ(box->get_user_trust(bob.user_id), 1);
  const auto first_master = bob.master_key;
  EXPECT_EQ(alice_machine([&](const matrix::crypto::OlmMachine& m) { return m.user_identity(bob.user_id)->master.public_key; }),
            first_master);
  EXPECT_EQ(recorder.count_prefix("identities"), 0u) << "a first identity is not a change";

  // Bob replaces his identity: Alice's watcher reports him, his old device
  // signature no longer counts, and pinning accepts the new identity.
  uploaded = bob.upload_identity(rt);
  ASSERT_TRUE(uploaded.ok()) << uploaded.error().full_text();
  ASSERT_TRUE(eventually([&] { return recorder.count("identities " + bob.user_id) == 1; }, 30s))
      << ::testing::PrintToString(recorder.lines());
  EXPECT_FALSE(bob_device_cross_signed());
  EXPECT_EQ(alice_machine([&](const matrix::crypto::OlmMachine& m) { return m.identity_status(bob.user_id); }),
            matrix::crypto::IdentityStatus::PinViolation);
  EXPECT_EQ(box->get_user_trust(bob.user_id), 1) << "a pin violation alone does not change the trust code";
  auto pinned = box->pin_user_identity(bob.user_id);
  EXPECT_TRUE(pinned.ok) << pinned.message;
  EXPECT_EQ(alice_machine([&](const matrix::crypto::OlmMachine& m) { return m.identity_status(bob.user_id); }),
            matrix::crypto::IdentityStatus::Pinned);
  EXPECT_TRUE(box->withdraw_user_verification(bob.user_id).ok);
  EXPECT_EQ(box->get_user_trust(bob.user_id), 1);
}

TEST_F(UserTrustHomeserver, AUserVerifiedThroughOurOwnIdentityIsTrustedUntilTheirIdentityIsReplaced) {
  share_a_room_key_with_alice();
  auto bob_uploaded = bob.upload_identity(rt);
  ASSERT_TRUE(bob_uploaded.ok()) << bob_uploaded.error().full_text();
  EXPECT_EQ(box->get_user_trust(bob.user_id), 1);

  // Alice makes her own identity on this device: the device signs the new
  // master key and the self-signing key signs the device.
  KeyOwner alice;
  alice.client = engine().client();
  alice.user_id = box->user_id();
  alice.localpart = alice_localpart;
  alice.password = alice_password;
  auto encryption = engine().client()->encryption();
  auto alice_uploaded = alice.upload_identity(rt, [&](nlohmann::json& master) {
    return encryption->with_machine([&](const matrix::crypto::OlmMachine& m) { return m.sign_with_device(master); });
  });
  ASSERT_TRUE(alice_uploaded.ok()) << alice_uploaded.error().full_text();
  auto signed_device = alice.sign_own_device(rt);
  ASSERT_TRUE(signed_device.ok()) << signed_device.error().full_text();
  ASSERT_TRUE(eventually([&] { return recorder.count("verified yes") == 1; }, 30s))
      << ::testing::PrintToString(recorder.lines());
  EXPECT_TRUE(box->device_verified());

  // Alice's user-signing key vouches for Bob.
  auto vouched = alice.sign_user(rt, bob);
  ASSERT_TRUE(vouched.ok()) << vouched.error().full_text();
  ASSERT_TRUE(eventually([&] { return box->get_user_trust(bob.user_id) == 2; }, 30s));

  // Bob's new identity is one Alice never verified.
  bob_uploaded = bob.upload_identity(rt);
  ASSERT_TRUE(bob_uploaded.ok()) << bob_uploaded.error().full_text();
  ASSERT_TRUE(eventually([&] { return box->get_user_trust(bob.user_id) == 3; }, 30s));
  EXPECT_EQ(recorder.count("identities " + bob.user_id), 1u) << ::testing::PrintToString(recorder.lines());
  EXPECT_TRUE(box->pin_user_identity(bob.user_id).ok);
  EXPECT_EQ(box->get_user_trust(bob.user_id), 3) << "pinning does not answer a lost verification";
  EXPECT_TRUE(box->withdraw_user_verification(bob.user_id).ok);
  EXPECT_EQ(box->get_user_trust(bob.user_id), 1);
  EXPECT_TRUE(box->device_verified()) << "Bob's reset is not ours";
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
