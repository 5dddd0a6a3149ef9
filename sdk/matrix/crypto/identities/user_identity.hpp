#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/core/result.hpp"

namespace matrix::crypto {

// One published cross-signing key: its owner, what it is for and its ed25519
// public key, with the object as published (signatures included).
struct CrossSigningKey {
  std::string user_id;
  std::vector<std::string> usage;
  std::string public_key;
  nlohmann::json json;

  std::string key_id() const { return "ed25519:" + public_key; }
  // Whether `object` carries a valid signature by this key.
  bool has_signed(const nlohmann::json& object) const;
};

// Checks the shape of a published cross-signing key: it names `user_id`,
// lists `usage` and holds exactly one ed25519 key whose id is the key itself.
Result<CrossSigningKey> parse_cross_signing_key(const nlohmann::json& object, const std::string& user_id,
                                                const std::string& usage);

// A user's cross-signing identity: the master key, and the self-signing key
// (and, for the own user only, the user-signing key) it signed. What we
// decided about it locally travels with it: the master key we accepted
// (pinned) and whether we ever saw it verified.
struct UserIdentity {
  std::string user_id;
  CrossSigningKey master;
  CrossSigningKey self_signing;
  std::optional<CrossSigningKey> user_signing;
  std::string pinned_master_key;
  bool previously_verified = false;
  // Own identity only: this device's keys as the server last published them,
  // so the self-signing key's signature on it survives a restart.
  nlohmann::json own_device_keys;

  // A device (its keys as published) signed by this identity's self-signing key.
  bool has_signed_device(const nlohmann::json& device_keys) const { return self_signing.has_signed(device_keys); }
  // The master key changed since it was last accepted.
  bool master_changed_since_pin() const { return pinned_master_key != master.public_key; }
};

// Takes a user's identity out of a /keys/query answer. None when the answer
// holds no master key for the user. Refused when any key is malformed or the
// self-signing or user-signing key is not signed by the master key; a
// user-signing key is read only when `with_user_signing` (the own user).
Result<std::optional<UserIdentity>> identity_from_keys_query(const nlohmann::json& response,
                                                             const std::string& user_id, bool with_user_signing);

nlohmann::json to_json(const UserIdentity& identity);
// The stored form is checked like a fresh answer: a damaged or tampered row is refused.
Result<UserIdentity> identity_from_json(const nlohmann::json& stored);

}  // namespace matrix::crypto
