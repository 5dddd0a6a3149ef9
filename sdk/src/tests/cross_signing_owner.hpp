#pragma once

// A user who runs the library alone and manages their cross-signing keys by
// hand through the homeserver's key endpoints, as another client would.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "matrix/api/url.hpp"
#include "matrix/client/client.hpp"
#include "matrix/crypto/identities/signing_key_pair.hpp"
#include "matrix/runtime/runtime.hpp"

namespace morvane_sdk_ffi::client::testing {

using matrix::crypto::SigningKeyPair;

inline nlohmann::json key_json(const SigningKeyPair& key, const std::string& user, const std::string& usage) {
  return {{"user_id", user}, {"usage", {usage}}, {"keys", {{"ed25519:" + key.public_key(), key.public_key()}}}};
}

struct KeyOwner {
  std::shared_ptr<matrix::Client> client;
  std::string user_id;
  std::string localpart;
  std::string password;
  std::unique_ptr<SigningKeyPair> master;
  std::unique_ptr<SigningKeyPair> self_signing;
  std::unique_ptr<SigningKeyPair> user_signing;
  std::string master_key;

  // The master key object as published (without signatures of other users).
  nlohmann::json master_json() const { return key_json(*master, user_id, "master"); }

  // New keys replace any earlier ones; `sign_master` may add a signature
  // (this device's) to the master key before the upload.
  matrix::Status upload_identity(matrix::Runtime& rt,
                                 const std::function<matrix::Status(nlohmann::json&)>& sign_master = {}) {
    master = std::make_unique<SigningKeyPair>(SigningKeyPair::generate());
    self_signing = std::make_unique<SigningKeyPair>(SigningKeyPair::generate());
    user_signing = std::make_unique<SigningKeyPair>(SigningKeyPair::generate());
    auto master_object = master_json();
    if (sign_master) {
      if (auto s = sign_master(master_object); !s.ok()) return s;
    }
    auto ssk = key_json(*self_signing, user_id, "self_signing");
    auto usk = key_json(*user_signing, user_id, "user_signing");
    if (auto s = master->sign_json(ssk, user_id); !s.ok()) return s;
    if (auto s = master->sign_json(usk, user_id); !s.ok()) return s;
    nlohmann::json body = {{"master_key", master_object},
                           {"self_signing_key", ssk},
                           {"user_signing_key", usk},
                           {"auth",
                            {{"type", "m.login.password"},
                             {"identifier", {{"type", "m.id.user"}, {"user", localpart}}},
                             {"password", password}}}};
    auto path = matrix::make_path({"_matrix", "client", "v3", "keys", "device_signing", "upload"});
    auto uploaded = rt.block_on(client->api().request_json("POST", path, {}, body, {}));
    if (!uploaded.ok()) return std::move(uploaded).error();
    master_key = master->public_key();
    return {};
  }

  // Our user-signing key's signature on another user's master key.
  matrix::Status sign_user(matrix::Runtime& rt, const KeyOwner& other) {
    auto object = other.master_json();
    if (auto s = user_signing->sign_json(object, user_id); !s.ok()) return s;
    nlohmann::json body = nlohmann::json::object();
    body[other.user_id][other.master_key] = object;
    return upload_signatures_(rt, body);
  }

  // The self-signing key's signature on this device's published keys.
  matrix::Status sign_own_device(matrix::Runtime& rt) {
    const auto device_id = client->session()->device_id;
    auto query_path = matrix::make_path({"_matrix", "client", "v3", "keys", "query"});
    nlohmann::json query = nlohmann::json::object();
    query["device_keys"][user_id] = nlohmann::json::array();
    auto answer = rt.block_on(client->api().request_json("POST", query_path, {}, query, {}));
    if (!answer.ok()) return std::move(answer).error();
    auto device = (*answer)["device_keys"][user_id][device_id];
    device.erase("unsigned");
    device.erase("signatures");
    if (auto s = self_signing->sign_json(device, user_id); !s.ok()) return s;
    nlohmann::json body = nlohmann::json::object();
    body[user_id][device_id] = device;
    return upload_signatures_(rt, body);
  }

  matrix::Status upload_signatures_(matrix::Runtime& rt, const nlohmann::json& body) {
    auto path = matrix::make_path({"_matrix", "client", "v3", "keys", "signatures", "upload"});
    auto uploaded = rt.block_on(client->api().request_json("POST", path, {}, body, {}));
    if (!uploaded.ok()) return std::move(uploaded).error();
    if (auto failures = uploaded->find("failures"); failures != uploaded->end() && !failures->empty()) {
      return matrix::Error::refused(failures->dump());
    }
    return {};
  }
};

}  // namespace morvane_sdk_ffi::client::testing
