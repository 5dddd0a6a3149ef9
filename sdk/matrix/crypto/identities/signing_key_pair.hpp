#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "matrix/core/result.hpp"
#include "matrix/crypto/secure_buffer.hpp"

struct OlmPkSigning;

namespace matrix::crypto {

// An ed25519 key pair of the kind cross-signing uses (master, self-signing,
// user-signing). The private half is only a seed held in wiped memory.
class SigningKeyPair {
 public:
  static SigningKeyPair generate();
  // From a 32-byte seed, e.g. one restored from secret storage.
  static Result<SigningKeyPair> from_seed(const SecureBuffer& seed);

  SigningKeyPair(SigningKeyPair&&) noexcept;
  SigningKeyPair& operator=(SigningKeyPair&&) noexcept;
  ~SigningKeyPair();

  // Unpadded base64, which is also the key's id after "ed25519:".
  const std::string& public_key() const { return public_key_; }
  std::string sign(std::string_view message) const;
  // Adds the signature under signatures[user_id]["ed25519:" + public key].
  Status sign_json(nlohmann::json& object, std::string_view user_id) const;

 private:
  SigningKeyPair() = default;

  std::unique_ptr<std::uint8_t[]> memory_;
  OlmPkSigning* signing_ = nullptr;
  std::string public_key_;
};

}  // namespace matrix::crypto
