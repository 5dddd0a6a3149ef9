#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "matrix/core/result.hpp"
#include "matrix/crypto/secure_buffer.hpp"

struct OlmAccount;

namespace matrix::crypto {

class OlmSessionHandle;

struct IdentityKeys {
  std::string curve25519;
  std::string ed25519;
};

// One device's long-term Olm account: identity keys, one-time keys and the
// fallback key. Serialised only as a libolm pickle sealed with the pickle key.
class OlmAccountHandle {
 public:
  static OlmAccountHandle create();
  static Result<OlmAccountHandle> from_pickle(std::string_view pickle, const SecureBuffer& key);

  OlmAccountHandle(OlmAccountHandle&&) noexcept;
  OlmAccountHandle& operator=(OlmAccountHandle&&) noexcept;
  ~OlmAccountHandle();

  std::string pickle(const SecureBuffer& key) const;
  const IdentityKeys& identity_keys() const { return identity_; }
  std::string sign(std::string_view message) const;

  std::size_t max_one_time_keys() const;
  void generate_one_time_keys(std::size_t count);
  // key id ("AAAAAQ") -> Curve25519 key, for keys not yet published.
  std::map<std::string, std::string> unpublished_one_time_keys() const;
  void generate_fallback_key();
  std::map<std::string, std::string> unpublished_fallback_key() const;
  void mark_keys_as_published();

  OlmAccount* raw() const { return account_; }

 private:
  OlmAccountHandle();
  void read_identity_keys_();

  std::unique_ptr<std::uint8_t[]> memory_;
  OlmAccount* account_ = nullptr;
  IdentityKeys identity_;
};

}  // namespace matrix::crypto
