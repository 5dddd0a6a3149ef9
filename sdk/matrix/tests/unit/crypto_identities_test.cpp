#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "cross_signing_fixture.hpp"
#include "crypto_fake_server.hpp"
#include "matrix/crypto/identities/user_identity.hpp"
#include "matrix/crypto/sqlite_crypto_store.hpp"

namespace matrix::crypto {
namespace {

using testing::CrossSigningSet;
using testing::FakeKeyServer;
using testing::refresh_user;
using testing::TestClock;
using testing::TestDevice;

// --- the signature chain of one key query answer ---

enum class Outcome { Refused, NoIdentity, Present };

struct ChainCase {
  const char* name;
  std::function<void(nlohmann::json& response, nlohmann::json& device, const CrossSigningSet& keys)> change;
  Outcome outcome;
  bool device_cross_signed;
};

class IdentityChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(IdentityChain, KeysAreAcceptedOnlyAlongAValidChain) {
  const auto& param = GetParam();
  const std::string user = "@bob:x";
  CrossSigningSet keys{user};
  auto published = keys.published();
  nlohmann::json response = {{"master_keys", {{user, published["master"]}}},
                             {"self_signing_keys", {{user, published["self_signing"]}}},
                             {"user_signing_keys", {{user, published["user_signing"]}}}};
  nlohmann::json device = {{"user_id", user},
                           {"device_id", "BOB"},
                           {"algorithms", {"m.olm.v1.curve25519-aes-sha2"}},
                           {"keys", {{"curve25519:BOB", "curve"}, {"ed25519:BOB", "edkey"}}}};
  ASSERT_TRUE(keys.self_signing.sign_json(device, user).ok());
  param.change(response, device, keys);

  auto identity = identity_from_keys_query(response, user, /*with_user_signing=*/true);
  switch (param.outcome) {
    case Outcome::Refused:
      EXPECT_FALSE(identity.ok());
      return;
    case Outcome::NoIdentity:
      ASSERT_TRUE(identity.ok()) << identity.error().message;
      EXPECT_FALSE(identity->has_value());
      return;
    case Outcome::Present:
      ASSERT_TRUE(identity.ok()) << identity.error().message;
      ASSERT_TRUE(identity->has_value());
      break;
  }
  const UserIdentity& found = **identity;
  EXPECT_EQ(found.master.public_key, keys.master.public_key());
  EXPECT_EQ(found.pinned_master_key, keys.master.public_key()) << "first sight pins the master key";
  EXPECT_EQ(found.has_signed_device(device), param.device_cross_signed);
}

const SigningKeyPair& other_key() {
  static const SigningKeyPair key = SigningKeyPair::generate();
  return key;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityChain,
    ::testing::Values(
        ChainCase{"ValidChain", [](auto&, auto&, const auto&) {}, Outcome::Present, true},
        ChainCase{"NoMasterKey", [](auto& r, auto&, const auto&) { r.erase("master_keys"); }, Outcome::NoIdentity,
                  false},
        ChainCase{"MasterWithoutSelfSigningKey", [](auto& r, auto&, const auto&) { r.erase("self_signing_keys"); },
                  Outcome::Refused, false},
        ChainCase{"SelfSigningKeyNotSignedByMaster",
                  [](auto& r, auto&, const auto& k) {
                    r["self_signing_keys"]["@bob:x"] =
                        testing::cross_signing_key_json(k.self_signing, "@bob:x", "self_signing");
                  },
                  Outcome::Refused, false},
        ChainCase{"SelfSigningKeySignedByAnotherKey",
                  [](auto& r, auto&, const auto& k) {
                    auto ssk = testing::cross_signing_key_json(k.self_signing, "@bob:x", "self_signing");
                    ASSERT_TRUE(other_key().sign_json(ssk, "@bob:x").ok());
                    r["self_signing_keys"]["@bob:x"] = ssk;
                  },
                  Outcome::Refused, false},
        ChainCase{"UserSigningKeyNotSignedByMaster",
                  [](auto& r, auto&, const auto& k) {
                    r["user_signing_keys"]["@bob:x"] =
                        testing::cross_signing_key_json(k.user_signing, "@bob:x", "user_signing");
                  },
                  Outcome::Refused, false},
        ChainCase{"MasterKeySwappedUnderItsSignatures",
                  [](auto& r, auto&, const auto&) {
                    const auto& swapped = other_key().public_key();
                    r["master_keys"]["@bob:x"]["keys"] = {{"ed25519:" + swapped, swapped}};
                  },
                  Outcome::Refused, false},
        ChainCase{"SelfSigningKeyAlteredAfterSigning",
                  [](auto& r, auto&, const auto&) {
                    r["self_signing_keys"]["@bob:x"]["usage"].push_back("user_signing");
                  },
                  Outcome::Refused, false},
        ChainCase{"KeyIdThatIsNotTheKey",
                  [](auto& r, auto&, const auto& k) {
                    r["master_keys"]["@bob:x"]["keys"] = {{"ed25519:BOB", k.master.public_key()}};
                  },
                  Outcome::Refused, false},
        ChainCase{"MasterKeyOfAnotherUser",
                  [](auto& r, auto&, const auto&) { r["master_keys"]["@bob:x"]["user_id"] = "@eve:x"; },
                  Outcome::Refused, false},
        ChainCase{"DeviceSignedByAStaleSelfSigningKey",
                  [](auto&, auto& device, const auto&) {
                    device.erase("signatures");
                    ASSERT_TRUE(other_key().sign_json(device, "@bob:x").ok());
                  },
                  Outcome::Present, false},
        ChainCase{"DeviceKeysAlteredAfterSigning",
                  [](auto&, auto& device, const auto&) { device["keys"]["ed25519:BOB"] = "otherkey"; },
                  Outcome::Present, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- how a device judges identities as key queries bring them ---

class CryptoIdentities : public ::testing::Test {
 protected:
  void SetUp() override {
    alice = testing::open_test_device("@alice:x", "ALICE", clock);
    bob = testing::open_test_device("@bob:x", "BOB", clock);
    server.flush(*alice);
    server.flush(*bob);
    alice->update_tracked_users({"@alice:x", "@bob:x"});
    server.flush(*alice);
  }

  // Alice's identity, anchored by her device's signature on her master key
  // unless told otherwise, with her device signed by her self-signing key.
  void publish_alice(bool anchored = true) {
    auto published = alice_keys.published();
    if (anchored) {
      ASSERT_TRUE(alice->sign_with_device(published["master"]).ok());
    }
    server.cross_signing("@alice:x") = published;
    alice_keys.sign_device(server, "ALICE");
    refresh_user(server, *alice, "@alice:x");
  }
  void publish_bob() {
    bob_keys.publish(server);
    bob_keys.sign_device(server, "BOB");
    refresh_user(server, *alice, "@bob:x");
  }
  // What Alice's verification of Bob leaves on the server.
  void alice_signs_bob() {
    ASSERT_TRUE(alice_keys.user_signing.sign_json(server.cross_signing("@bob:x")["master"], "@alice:x").ok());
    refresh_user(server, *alice, "@bob:x");
  }
  std::optional<IdentityStatus> bob_status() { return alice->identity_status("@bob:x"); }

  TestClock clock;
  FakeKeyServer server;
  TestDevice alice;
  TestDevice bob;
  CrossSigningSet alice_keys{"@alice:x"};
  CrossSigningSet bob_keys{"@bob:x"};
};

TEST_F(CryptoIdentities, AnIdentityIsNewsOnceThenPinnedAndSignsItsDevices) {
  (void)alice->take_identity_updates();
  EXPECT_FALSE(bob_status().has_value()) << "devices alone are no identity";

  publish_bob();
  auto news = alice->take_identity_updates();
  ASSERT_EQ(news.new_identities.count("@bob:x"), 1u);
  EXPECT_EQ(news.new_identities.at("@bob:x").master.public_key, bob_keys.master.public_key());
  EXPECT_TRUE(news.changed_identities.empty());
  EXPECT_EQ(bob_status(), IdentityStatus::Pinned);
  EXPECT_FALSE(alice->user_identity("@bob:x")->user_signing.has_value()) << "only our own user-signing key is ours";

  auto bob2 = testing::open_test_device("@bob:x", "BOB2", clock);
  server.flush(*bob2);
  refresh_user(server, *alice, "@bob:x");
  EXPECT_TRUE(alice->take_identity_updates().empty()) << "a new device is not a new identity";
  auto devices = alice->user_devices("@bob:x");
  ASSERT_EQ(devices.size(), 2u);
  for (const auto& device : devices) {
    EXPECT_EQ(alice->is_cross_signed(device), device.device_id == "BOB") << device.device_id;
  }
}

TEST_F(CryptoIdentities, OurSignatureVerifiesOnlyWhileOurOwnIdentityIsAnchoredInThisDevice) {
  publish_bob();
  publish_alice(/*anchored=*/false);
  alice_signs_bob();
  EXPECT_EQ(bob_status(), IdentityStatus::Pinned) << "an identity the server made up for us vouches for nobody";
  EXPECT_EQ(alice->own_device_verified(), false);

  ASSERT_TRUE(alice->sign_with_device(server.cross_signing("@alice:x")["master"]).ok());
  refresh_user(server, *alice, "@alice:x");
  EXPECT_EQ(alice->own_device_verified(), true);
  EXPECT_EQ(bob_status(), IdentityStatus::Verified);
}

TEST_F(CryptoIdentities, AVerifiedIdentityThatChangesIsAViolationUntilTheVerificationIsWithdrawn) {
  publish_alice();
  publish_bob();
  alice_signs_bob();
  ASSERT_EQ(bob_status(), IdentityStatus::Verified);
  (void)alice->take_identity_updates();

  CrossSigningSet replaced{"@bob:x"};
  replaced.publish(server);
  replaced.sign_device(server, "BOB");
  refresh_user(server, *alice, "@bob:x");
  auto news = alice->take_identity_updates();
  ASSERT_EQ(news.changed_identities.count("@bob:x"), 1u);
  EXPECT_EQ(news.changed_identities.at("@bob:x").master.public_key, replaced.master.public_key());
  EXPECT_EQ(bob_status(), IdentityStatus::VerificationViolation);

  // Pinning accepts the new key but does not make up for the lost verification.
  ASSERT_TRUE(alice->pin_identity("@bob:x").ok());
  EXPECT_EQ(bob_status(), IdentityStatus::VerificationViolation);
  ASSERT_TRUE(alice->withdraw_verification("@bob:x").ok());
  EXPECT_EQ(bob_status(), IdentityStatus::Pinned);

  // Verifying the new identity again makes it verified.
  ASSERT_TRUE(alice_keys.user_signing.sign_json(server.cross_signing("@bob:x")["master"], "@alice:x").ok());
  refresh_user(server, *alice, "@bob:x");
  EXPECT_EQ(bob_status(), IdentityStatus::Verified);
}

TEST_F(CryptoIdentities, AnUnverifiedIdentityThatChangesIsAPinViolationUntilPinned) {
  publish_bob();
  CrossSigningSet replaced{"@bob:x"};
  replaced.publish(server);
  refresh_user(server, *alice, "@bob:x");
  EXPECT_EQ(bob_status(), IdentityStatus::PinViolation);
  auto devices = alice->user_devices("@bob:x");
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_FALSE(alice->is_cross_signed(devices[0])) << "signed by the replaced self-signing key only";

  ASSERT_TRUE(alice->pin_identity("@bob:x").ok());
  EXPECT_EQ(bob_status(), IdentityStatus::Pinned);
  EXPECT_EQ(alice->user_identity("@bob:x")->pinned_master_key, replaced.master.public_key());

  EXPECT_FALSE(alice->pin_identity("@carol:x").ok());
  EXPECT_FALSE(alice->withdraw_verification("@carol:x").ok());
}

TEST_F(CryptoIdentities, AForgedIdentityDoesNotReplaceTheKnownOne) {
  publish_bob();
  (void)alice->take_identity_updates();
  CrossSigningSet forged{"@bob:x"};
  auto published = forged.published();
  published["self_signing"] = bob_keys.published()["self_signing"];  // signed by the old master, not the new one
  server.cross_signing("@bob:x") = published;
  refresh_user(server, *alice, "@bob:x");
  EXPECT_TRUE(alice->take_identity_updates().empty());
  EXPECT_EQ(alice->user_identity("@bob:x")->master.public_key, bob_keys.master.public_key());
  EXPECT_EQ(bob_status(), IdentityStatus::Pinned);
}

TEST_F(CryptoIdentities, ThisDeviceIsVerifiedOnlyAlongItsOwnChain) {
  auto carol = testing::open_test_device("@carol:x", "CAROL", clock);
  server.flush(*carol);
  EXPECT_EQ(carol->own_device_verified(), std::nullopt) << "not determined before our keys were asked for";
  carol->update_tracked_users({"@carol:x"});
  server.flush(*carol);
  EXPECT_EQ(carol->own_device_verified(), false) << "no identity at all";

  CrossSigningSet keys{"@carol:x"};
  auto published = keys.published();
  ASSERT_TRUE(carol->sign_with_device(published["master"]).ok());
  server.cross_signing("@carol:x") = published;
  refresh_user(server, *carol, "@carol:x");
  EXPECT_EQ(carol->own_device_verified(), false) << "the self-signing key has not signed this device";

  keys.sign_device(server, "CAROL");
  refresh_user(server, *carol, "@carol:x");
  EXPECT_EQ(carol->own_device_verified(), true);
  EXPECT_EQ(carol->identity_status("@carol:x"), IdentityStatus::Verified);
  EXPECT_TRUE(carol->pin_identity("@carol:x").ok()) << "pinning our own identity changes nothing";

  // Another device resets the identity: this device is signed by a stale key.
  CrossSigningSet reset{"@carol:x"};
  server.cross_signing("@carol:x") = reset.published();
  refresh_user(server, *carol, "@carol:x");
  EXPECT_EQ(carol->own_device_verified(), false);
  EXPECT_EQ(carol->identity_status("@carol:x"), IdentityStatus::VerificationViolation);
  ASSERT_TRUE(carol->withdraw_verification("@carol:x").ok());
  EXPECT_EQ(carol->identity_status("@carol:x"), IdentityStatus::Pinned);
}

TEST_F(CryptoIdentities, RestartKeepsIdentitiesPinsAndVerificationMarks) {
  publish_alice();
  publish_bob();
  alice_signs_bob();
  CrossSigningSet replaced{"@bob:x"};
  replaced.publish(server);
  refresh_user(server, *alice, "@bob:x");
  ASSERT_EQ(bob_status(), IdentityStatus::VerificationViolation);

  alice.restart();
  EXPECT_EQ(bob_status(), IdentityStatus::VerificationViolation) << "the earlier verification is remembered";
  EXPECT_EQ(alice->own_device_verified(), true) << "known without asking the server again";
  EXPECT_TRUE(alice->outgoing_requests().empty());
  ASSERT_TRUE(alice->withdraw_verification("@bob:x").ok());
  alice.restart();
  EXPECT_EQ(bob_status(), IdentityStatus::Pinned);
}

TEST(CryptoIdentityStore, IdentitiesSurviveReopeningTheSqliteStore) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "morvane-identities-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  std::array<std::uint8_t, store::kStoreKeySize> key{};
  key.fill(7);

  CrossSigningSet keys{"@bob:x"};
  auto published = keys.published();
  nlohmann::json response = {{"master_keys", {{"@bob:x", published["master"]}}},
                             {"self_signing_keys", {{"@bob:x", published["self_signing"]}}}};
  auto identity = identity_from_keys_query(response, "@bob:x", false);
  ASSERT_TRUE(identity.ok() && identity->has_value());
  UserIdentity stored = **identity;
  stored.previously_verified = true;
  stored.pinned_master_key = "older";
  {
    auto opened = SqliteCryptoStore::open(dir / "crypto.sqlite3", key, "@alice:x", "ALICE");
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    ASSERT_TRUE((*opened)->save_identity("@bob:x", to_json(stored)).ok());
    stored.pinned_master_key = keys.master.public_key();
    ASSERT_TRUE((*opened)->save_identity("@bob:x", to_json(stored)).ok()) << "a second save replaces the first";
  }
  auto reopened = SqliteCryptoStore::open(dir / "crypto.sqlite3", key, "@alice:x", "ALICE");
  ASSERT_TRUE(reopened.ok()) << reopened.error().message;
  auto loaded = (*reopened)->load_identities();
  ASSERT_TRUE(loaded.ok());
  ASSERT_EQ(loaded->size(), 1u);
  auto back = identity_from_json((*loaded)["@bob:x"]);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back->master.public_key, keys.master.public_key());
  EXPECT_EQ(back->self_signing.public_key, keys.self_signing.public_key());
  EXPECT_EQ(back->pinned_master_key, keys.master.public_key());
  EXPECT_TRUE(back->previously_verified);
  reopened->reset();
  fs::remove_all(dir);
}

TEST(CryptoIdentityStore, AStoredIdentityIsCheckedAgainWhenRead) {
  CrossSigningSet keys{"@bob:x"};
  auto published = keys.published();
  nlohmann::json response = {{"master_keys", {{"@bob:x", published["master"]}}},
                             {"self_signing_keys", {{"@bob:x", published["self_signing"]}}}};
  auto identity = identity_from_keys_query(response, "@bob:x", false);
  ASSERT_TRUE(identity.ok() && identity->has_value());
  auto record = to_json(**identity);
  ASSERT_TRUE(identity_from_json(record).ok());
  record["self_signing"]["keys"] = {{"ed25519:" + keys.user_signing.public_key(), keys.user_signing.public_key()}};
  EXPECT_FALSE(identity_from_json(record).ok());
}

}  // namespace
}  // namespace matrix::crypto
