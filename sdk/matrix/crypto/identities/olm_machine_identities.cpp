// The encryption machine's cross-signing identities: taken from key query
// answers, kept in the crypto store, and judged against our own identity.
#include "matrix/core/log.hpp"
#include "matrix/crypto/olm_machine.hpp"
#include "matrix/crypto/signing.hpp"

namespace matrix::crypto {
namespace {

constexpr std::string_view kLogTarget = "matrix::crypto";

bool same_keys(const UserIdentity& a, const UserIdentity& b) {
  auto user_signing_key = [](const UserIdentity& i) { return i.user_signing ? i.user_signing->public_key : ""; };
  return a.master.public_key == b.master.public_key && a.self_signing.public_key == b.self_signing.public_key &&
         user_signing_key(a) == user_signing_key(b);
}

}  // namespace

Status OlmMachine::load_identities_() {
  auto stored = store_->load_identities();
  if (!stored) return std::move(stored).error();
  for (const auto& [user, record] : stored->items()) {
    auto identity = identity_from_json(record);
    if (!identity || identity->user_id != user) {
      // Only the user id: the record holds nothing secret, but nothing useful for a log either.
      log::get(kLogTarget)->warn("e2ee: dropping the stored identity of {}: it no longer checks out", user);
      continue;
    }
    identities_.insert_or_assign(user, std::move(identity).value());
  }
  refresh_trust_();
  return {};
}

Status OlmMachine::save_identity_(const UserIdentity& identity) {
  return logged_(store_->save_identity(identity.user_id, to_json(identity)), "identity");
}

void OlmMachine::receive_identity_(const std::string& user_id, const nlohmann::json& response) {
  const bool own = user_id == user_id_;
  auto parsed = identity_from_keys_query(response, user_id, own);
  if (!parsed) {
    // A forged or broken identity must not replace the one we know.
    log::get(kLogTarget)->warn("e2ee: ignoring the cross-signing keys of {}: {}", user_id, parsed.error().message);
    return;
  }
  // No master key in the answer: keep what we know rather than forget a pin.
  if (!parsed->has_value()) return;
  UserIdentity fresh = std::move(**parsed);
  auto old = identities_.find(user_id);
  bool changed = false;
  if (old != identities_.end()) {
    fresh.pinned_master_key = old->second.pinned_master_key;
    fresh.previously_verified = old->second.previously_verified;
    fresh.own_device_keys = old->second.own_device_keys;
    changed = !same_keys(old->second, fresh);
  }
  if (own) {
    const auto& devices = response.find("device_keys");
    if (devices != response.end() && devices->is_object()) {
      auto mine = devices->find(user_id_);
      if (mine != devices->end() && mine->is_object()) {
        auto device = mine->find(device_id_);
        if (device != mine->end() && device->is_object()) fresh.own_device_keys = *device;
      }
    }
  }
  if (old != identities_.end() && to_json(old->second) == to_json(fresh)) return;
  if (!own) {
    if (old == identities_.end()) {
      identity_updates_.new_identities.insert_or_assign(user_id, fresh);
    } else if (changed) {
      identity_updates_.changed_identities.insert_or_assign(user_id, fresh);
    }
  }
  static_cast<void>(save_identity_(fresh));
  identities_.insert_or_assign(user_id, std::move(fresh));
}

bool OlmMachine::is_verified_(const UserIdentity& identity) const {
  if (identity.user_id == user_id_) {
    // Our own master key is trusted once this device has signed it, which it
    // does only after verifying it (or making it).
    return verify_json_signature(identity.master.json, user_id_, "ed25519:" + device_id_,
                                 account_.identity_keys().ed25519);
  }
  auto own = identities_.find(user_id_);
  if (own == identities_.end() || !own->second.user_signing || !is_verified_(own->second)) return false;
  return own->second.user_signing->has_signed(identity.master.json);
}

void OlmMachine::refresh_trust_() {
  for (auto& [user, identity] : identities_) {
    if (identity.previously_verified || !is_verified_(identity)) continue;
    identity.previously_verified = true;
    static_cast<void>(save_identity_(identity));
  }
  auto own = identities_.find(user_id_);
  if (own == identities_.end()) {
    // Undetermined until our own keys were asked for at least once.
    auto tracked = tracked_.find(user_id_);
    own_device_verified_ = tracked != tracked_.end() && !tracked->second ? std::optional<bool>(false) : std::nullopt;
    return;
  }
  const auto& device = own->second.own_device_keys;
  bool ours = false;
  if (device.is_object()) {
    auto keys = device.find("keys");
    ours = device.value("user_id", nlohmann::json()) == user_id_ &&
           device.value("device_id", nlohmann::json()) == device_id_ && keys != device.end() && keys->is_object() &&
           keys->value("ed25519:" + device_id_, nlohmann::json()) == account_.identity_keys().ed25519;
  }
  own_device_verified_ = ours && is_verified_(own->second) && own->second.has_signed_device(device);
}

std::optional<UserIdentity> OlmMachine::user_identity(const std::string& user_id) const {
  auto it = identities_.find(user_id);
  if (it == identities_.end()) return std::nullopt;
  return it->second;
}

std::optional<IdentityStatus> OlmMachine::identity_status(const std::string& user_id) const {
  auto it = identities_.find(user_id);
  if (it == identities_.end()) return std::nullopt;
  const auto& identity = it->second;
  if (is_verified_(identity)) return IdentityStatus::Verified;
  if (identity.previously_verified) return IdentityStatus::VerificationViolation;
  if (user_id != user_id_ && identity.master_changed_since_pin()) return IdentityStatus::PinViolation;
  return IdentityStatus::Pinned;
}

bool OlmMachine::is_cross_signed(const DeviceInfo& device) const {
  auto it = identities_.find(device.user_id);
  return it != identities_.end() && it->second.has_signed_device(device.keys);
}

Status OlmMachine::pin_identity(const std::string& user_id) {
  auto it = identities_.find(user_id);
  if (it == identities_.end()) return Error::invalid_argument("no identity known for user");
  if (user_id == user_id_) return {};
  UserIdentity changed = it->second;
  changed.pinned_master_key = changed.master.public_key;
  if (auto saved = save_identity_(changed); !saved) return saved;
  it->second = std::move(changed);
  return {};
}

Status OlmMachine::withdraw_verification(const std::string& user_id) {
  auto it = identities_.find(user_id);
  if (it == identities_.end()) return Error::invalid_argument("no identity known for user");
  UserIdentity changed = it->second;
  if (user_id != user_id_) changed.pinned_master_key = changed.master.public_key;
  changed.previously_verified = false;
  if (auto saved = save_identity_(changed); !saved) return saved;
  it->second = std::move(changed);
  return {};
}

Status OlmMachine::sign_with_device(nlohmann::json& object) const {
  return sign_json(object, account_, user_id_, device_id_);
}

OutgoingRequest OlmMachine::query_user_keys(const std::string& user_id) {
  nlohmann::json device_keys = nlohmann::json::object();
  device_keys[user_id] = nlohmann::json::array();
  OutgoingRequest request{new_id_(), OutgoingRequestKind::KeysQuery,
                          {{"device_keys", std::move(device_keys)}, {"timeout", 10000}}, {}, {}};
  user_queries_.insert(request.id);
  in_flight_[request.id] = request;
  return request;
}

}  // namespace matrix::crypto
