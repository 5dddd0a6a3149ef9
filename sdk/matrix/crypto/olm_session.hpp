#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "matrix/core/result.hpp"
#include "matrix/crypto/secure_buffer.hpp"

struct OlmSession;

namespace matrix::crypto {

class OlmAccountHandle;

// Olm message types as they appear in m.olm.v1 ciphertext entries.
inline constexpr int kOlmPreKeyMessage = 0;
inline constexpr int kOlmNormalMessage = 1;

struct OlmMessage {
  int type = kOlmNormalMessage;
  std::string body;
};

// One Olm (double ratchet) session with another device.
class OlmSessionHandle {
 public:
  static Result<OlmSessionHandle> create_outbound(const OlmAccountHandle& account,
                                                  std::string_view their_identity_key,
                                                  std::string_view their_one_time_key);
  // From a pre-key message; the one-time key it used is removed from the account.
  static Result<OlmSessionHandle> create_inbound(OlmAccountHandle& account,
                                                 std::string_view their_identity_key,
                                                 std::string_view pre_key_message);
  static Result<OlmSessionHandle> from_pickle(std::string_view pickle, const SecureBuffer& key);

  OlmSessionHandle(OlmSessionHandle&&) noexcept;
  OlmSessionHandle& operator=(OlmSessionHandle&&) noexcept;
  ~OlmSessionHandle();

  std::string pickle(const SecureBuffer& key) const;
  std::string session_id() const;
  bool matches_inbound(std::string_view their_identity_key, std::string_view pre_key_message) const;
  OlmMessage encrypt(std::string_view plaintext);
  Result<SecureBuffer> decrypt(const OlmMessage& message);

 private:
  OlmSessionHandle();

  std::unique_ptr<std::uint8_t[]> memory_;
  OlmSession* session_ = nullptr;
};

}  // namespace matrix::crypto
