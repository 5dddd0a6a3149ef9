#include "matrix/crypto/identities/signing_key_pair.hpp"

#include <olm/olm.h>
#include <olm/pk.h>

#include "matrix/crypto/canonical_json.hpp"

namespace matrix::crypto {

SigningKeyPair SigningKeyPair::generate() {
  auto made = from_seed(random_bytes(olm_pk_signing_seed_length()));
  // A seed of the right length cannot be refused.
  return std::move(made).value();
}

Result<SigningKeyPair> SigningKeyPair::from_seed(const SecureBuffer& seed) {
  if (seed.size() != olm_pk_signing_seed_length()) return Error::invalid_argument("a signing seed has 32 bytes");
  SigningKeyPair pair;
  pair.memory_.reset(new std::uint8_t[olm_pk_signing_size()]);
  pair.signing_ = olm_pk_signing(pair.memory_.get());
  std::string public_key(olm_pk_signing_public_key_length(), '\0');
  SecureBuffer seed_copy(seed);  // libolm does not promise to leave it alone
  if (olm_pk_signing_key_from_seed(pair.signing_, public_key.data(), public_key.size(), seed_copy.data(),
                                   seed_copy.size()) == olm_error()) {
    return Error::internal(std::string("signing key: ") + olm_pk_signing_last_error(pair.signing_));
  }
  pair.public_key_ = std::move(public_key);
  return pair;
}

SigningKeyPair::SigningKeyPair(SigningKeyPair&& other) noexcept
    : memory_(std::move(other.memory_)),
      signing_(std::exchange(other.signing_, nullptr)),
      public_key_(std::move(other.public_key_)) {}

SigningKeyPair& SigningKeyPair::operator=(SigningKeyPair&& other) noexcept {
  if (this != &other) {
    if (signing_) olm_clear_pk_signing(signing_);
    memory_ = std::move(other.memory_);
    signing_ = std::exchange(other.signing_, nullptr);
    public_key_ = std::move(other.public_key_);
  }
  return *this;
}

SigningKeyPair::~SigningKeyPair() {
  if (signing_) olm_clear_pk_signing(signing_);
}

std::string SigningKeyPair::sign(std::string_view message) const {
  std::string signature(olm_pk_signature_length(), '\0');
  olm_pk_sign(signing_, reinterpret_cast<const std::uint8_t*>(message.data()), message.size(),
              reinterpret_cast<std::uint8_t*>(signature.data()), signature.size());
  return signature;
}

Status SigningKeyPair::sign_json(nlohmann::json& object, std::string_view user_id) const {
  auto canonical = canonical_json(signable_json(object));
  if (!canonical) return std::move(canonical).error();
  object["signatures"][std::string(user_id)]["ed25519:" + public_key_] = sign(*canonical);
  return {};
}

}  // namespace matrix::crypto
