#pragma once

// Cross-signing keys made in the test, published through the fake key server.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "crypto_fake_server.hpp"
#include "matrix/crypto/identities/signing_key_pair.hpp"

namespace matrix::crypto::testing {

inline nlohmann::json cross_signing_key_json(const SigningKeyPair& key, const std::string& user,
                                             const std::string& usage) {
  return {{"user_id", user},
          {"usage", {usage}},
          {"keys", {{"ed25519:" + key.public_key(), key.public_key()}}}};
}

// One user's three cross-signing keys, each signed as the protocol wants.
struct CrossSigningSet {
  std::string user;
  SigningKeyPair master = SigningKeyPair::generate();
  SigningKeyPair self_signing = SigningKeyPair::generate();
  SigningKeyPair user_signing = SigningKeyPair::generate();

  nlohmann::json master_json() const { return cross_signing_key_json(master, user, "master"); }
  nlohmann::json signed_by_master(const SigningKeyPair& key, const std::string& usage) const {
    auto json = cross_signing_key_json(key, user, usage);
    EXPECT_TRUE(master.sign_json(json, user).ok());
    return json;
  }
  // The keys as the server would list them.
  nlohmann::json published() const {
    return {{"master", master_json()},
            {"self_signing", signed_by_master(self_signing, "self_signing")},
            {"user_signing", signed_by_master(user_signing, "user_signing")}};
  }
  void publish(FakeKeyServer& server) const { server.cross_signing(user) = published(); }
  // The self-signing key's signature on one of the user's devices, added on the server.
  void sign_device(FakeKeyServer& server, const std::string& device) const {
    auto& keys = server.device_keys(user, device);
    ASSERT_FALSE(keys.is_null()) << "the device has not uploaded its keys";
    ASSERT_TRUE(self_signing.sign_json(keys, user).ok());
  }
};

// What a device hears when `user`'s keys change, followed by the query.
inline void refresh_user(FakeKeyServer& server, OlmMachine& machine, const std::string& user) {
  machine.receive_sync_changes(SyncChanges{{}, {user}, {}, {}, {}, {}});
  server.flush(machine);
}

}  // namespace matrix::crypto::testing
