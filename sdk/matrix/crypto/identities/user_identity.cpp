#include "matrix/crypto/identities/user_identity.hpp"

#include <algorithm>

#include "matrix/crypto/signing.hpp"

namespace matrix::crypto {
namespace {

constexpr const char* kMaster = "master";
constexpr const char* kSelfSigning = "self_signing";
constexpr const char* kUserSigning = "user_signing";

const nlohmann::json* key_of_(const nlohmann::json& response, const char* section, const std::string& user_id) {
  auto by_user = response.find(section);
  if (by_user == response.end() || !by_user->is_object()) return nullptr;
  auto key = by_user->find(user_id);
  return key == by_user->end() ? nullptr : &*key;
}

Result<CrossSigningKey> signed_by_master_(const nlohmann::json& object, const std::string& user_id,
                                          const char* usage, const CrossSigningKey& master) {
  auto key = parse_cross_signing_key(object, user_id, usage);
  if (!key) return key;
  if (!master.has_signed(key->json)) {
    return Error::invalid_argument(std::string("the ") + usage + " key is not signed by the master key");
  }
  return key;
}

// Both halves of an identity come through here, fresh or stored.
Result<UserIdentity> identity_of_(const std::string& user_id, const nlohmann::json& master_json,
                                  const nlohmann::json& self_signing_json, const nlohmann::json* user_signing_json) {
  UserIdentity identity;
  identity.user_id = user_id;
  auto master = parse_cross_signing_key(master_json, user_id, kMaster);
  if (!master) return std::move(master).error();
  identity.master = std::move(master).value();
  auto self_signing = signed_by_master_(self_signing_json, user_id, kSelfSigning, identity.master);
  if (!self_signing) return std::move(self_signing).error();
  identity.self_signing = std::move(self_signing).value();
  if (user_signing_json != nullptr) {
    auto user_signing = signed_by_master_(*user_signing_json, user_id, kUserSigning, identity.master);
    if (!user_signing) return std::move(user_signing).error();
    identity.user_signing = std::move(user_signing).value();
  }
  identity.pinned_master_key = identity.master.public_key;
  return identity;
}

}  // namespace

bool CrossSigningKey::has_signed(const nlohmann::json& object) const {
  return verify_json_signature(object, user_id, key_id(), public_key);
}

Result<CrossSigningKey> parse_cross_signing_key(const nlohmann::json& object, const std::string& user_id,
                                                const std::string& usage) {
  if (!object.is_object()) return Error::parse("a cross-signing key is not an object");
  CrossSigningKey key;
  auto owner = object.find("user_id");
  if (owner == object.end() || !owner->is_string() || owner->get<std::string>() != user_id) {
    return Error::invalid_argument("a cross-signing key names another user");
  }
  key.user_id = user_id;
  auto usages = object.find("usage");
  if (usages == object.end() || !usages->is_array()) return Error::parse("a cross-signing key has no usage");
  for (const auto& u : *usages) {
    if (u.is_string()) key.usage.push_back(u.get<std::string>());
  }
  if (std::find(key.usage.begin(), key.usage.end(), usage) == key.usage.end()) {
    return Error::invalid_argument("a cross-signing key is not a " + usage + " key");
  }
  auto keys = object.find("keys");
  if (keys == object.end() || !keys->is_object() || keys->size() != 1) {
    return Error::parse("a cross-signing key must hold exactly one key");
  }
  auto only = keys->begin();
  const std::string id = only.key();
  const auto& value = only.value();
  if (!value.is_string() || id != "ed25519:" + value.get<std::string>() || value.get<std::string>().empty()) {
    return Error::parse("a cross-signing key's id does not match the key");
  }
  key.public_key = value.get<std::string>();
  key.json = object;
  return key;
}

Result<std::optional<UserIdentity>> identity_from_keys_query(const nlohmann::json& response,
                                                             const std::string& user_id, bool with_user_signing) {
  if (!response.is_object()) return Error::parse("a key query answer is not an object");
  const auto* master = key_of_(response, "master_keys", user_id);
  if (master == nullptr) return std::optional<UserIdentity>();
  const auto* self_signing = key_of_(response, "self_signing_keys", user_id);
  if (self_signing == nullptr) return Error::invalid_argument("the identity has no self-signing key");
  const auto* user_signing = with_user_signing ? key_of_(response, "user_signing_keys", user_id) : nullptr;
  auto identity = identity_of_(user_id, *master, *self_signing, user_signing);
  if (!identity) return std::move(identity).error();
  return std::optional<UserIdentity>(std::move(identity).value());
}

nlohmann::json to_json(const UserIdentity& identity) {
  nlohmann::json out = {{"user_id", identity.user_id},
                        {"master", identity.master.json},
                        {"self_signing", identity.self_signing.json},
                        {"pinned_master_key", identity.pinned_master_key},
                        {"previously_verified", identity.previously_verified}};
  if (identity.user_signing) out["user_signing"] = identity.user_signing->json;
  if (!identity.own_device_keys.is_null()) out["own_device_keys"] = identity.own_device_keys;
  return out;
}

Result<UserIdentity> identity_from_json(const nlohmann::json& stored) {
  if (!stored.is_object() || !stored.contains("master") || !stored.contains("self_signing") ||
      !stored.contains("user_id") || !stored["user_id"].is_string()) {
    return Error::parse("stored identity is malformed");
  }
  auto user_signing = stored.find("user_signing");
  auto identity = identity_of_(stored["user_id"].get<std::string>(), stored["master"], stored["self_signing"],
                               user_signing != stored.end() ? &*user_signing : nullptr);
  if (!identity) return identity;
  auto pinned = stored.find("pinned_master_key");
  if (pinned != stored.end() && pinned->is_string()) identity->pinned_master_key = pinned->get<std::string>();
  auto verified = stored.find("previously_verified");
  identity->previously_verified = verified != stored.end() && verified->is_boolean() && verified->get<bool>();
  if (auto device = stored.find("own_device_keys"); device != stored.end()) identity->own_device_keys = *device;
  return identity;
}

}  // namespace matrix::crypto
