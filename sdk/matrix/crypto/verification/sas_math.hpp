#pragma once

// The arithmetic of short-authentication-string verification: the ephemeral
// key agreement (libolm's SAS object), the strings shown to the user, the
// MACs over keys and the start message commitment.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/core/result.hpp"
#include "matrix/crypto/secure_buffer.hpp"

struct OlmSAS;

namespace matrix::crypto::verification {

// Who took which side of one SAS exchange; the order of the SAS info string.
struct SasParties {
  std::string starting_user;
  std::string starting_device;
  std::string starting_key;  // ephemeral public key the start side sent
  std::string accepting_user;
  std::string accepting_device;
  std::string accepting_key;
  std::string transaction_id;
};

// "MATRIX_KEY_VERIFICATION_SAS|…" for curve25519-hkdf-sha256.
std::string sas_info(const SasParties& parties);

// "MATRIX_KEY_VERIFICATION_MAC" followed by the sender's user and device, the
// receiver's user and device, the transaction id and the key id ("KEY_IDS"
// for the list).
std::string mac_info(const std::string& sender_user, const std::string& sender_device,
                     const std::string& receiver_user, const std::string& receiver_device,
                     const std::string& transaction_id, const std::string& key_id);

// Seven 6-bit numbers from the first 42 bits of `bytes` (at least 6 bytes).
std::array<std::uint8_t, 7> emoji_indices(const std::vector<std::uint8_t>& bytes);
// Three numbers 1000..9191 from the first 40 bits of `bytes` (at least 5 bytes).
std::array<std::uint16_t, 3> sas_decimals(const std::vector<std::uint8_t>& bytes);

// Unpadded base64 of SHA-256(public key + canonical JSON of the start content).
Result<std::string> sas_commitment(const std::string& public_key, const nlohmann::json& start_content);

std::string unpadded_base64(const std::uint8_t* data, std::size_t size);

// One side's ephemeral Curve25519 key pair and, once the other side's key is
// set, the shared secret behind the strings and MACs. The private key never
// leaves libolm's memory, which is wiped on destruction.
class SasKeyPair {
 public:
  static Result<SasKeyPair> create();
  // Moving keeps libolm's object where it is; assigning over a live one
  // would free it under its owner, so there is no assignment.
  SasKeyPair(SasKeyPair&&) noexcept = default;
  SasKeyPair& operator=(SasKeyPair&&) = delete;
  ~SasKeyPair();

  const std::string& public_key() const { return public_key_; }
  Status set_their_key(const std::string& their_public_key);
  bool has_their_key() const { return their_key_set_; }
  Result<std::vector<std::uint8_t>> generate_bytes(const std::string& info, std::size_t count);
  // hkdf-hmac-sha256.v2
  Result<std::string> calculate_mac(const std::string& input, const std::string& info);

 private:
  struct Deleter {
    void operator()(OlmSAS* sas) const;
  };
  SasKeyPair() = default;

  SecureBuffer memory_;
  std::unique_ptr<OlmSAS, Deleter> sas_;
  std::string public_key_;
  bool their_key_set_ = false;
};

}  // namespace matrix::crypto::verification
