#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "matrix/core/result.hpp"
#include "matrix/crypto/secure_buffer.hpp"

struct OlmOutboundGroupSession;
struct OlmInboundGroupSession;

namespace matrix::crypto {

// The sending side of a room's Megolm ratchet.
class OutboundGroupSessionHandle {
 public:
  static OutboundGroupSessionHandle create();
  static Result<OutboundGroupSessionHandle> from_pickle(std::string_view pickle, const SecureBuffer& key);

  OutboundGroupSessionHandle(OutboundGroupSessionHandle&&) noexcept;
  OutboundGroupSessionHandle& operator=(OutboundGroupSessionHandle&&) noexcept;
  ~OutboundGroupSessionHandle();

  std::string pickle(const SecureBuffer& key) const;
  std::string session_id() const;
  std::uint32_t message_index() const;
  // The ratchet key at the current index, as shared in m.room_key.
  SecureBuffer session_key() const;
  std::string encrypt(std::string_view plaintext);

 private:
  OutboundGroupSessionHandle();

  std::unique_ptr<std::uint8_t[]> memory_;
  OlmOutboundGroupSession* session_ = nullptr;
};

enum class GroupDecryptError { UnknownMessageIndex, BadMac, BadFormat };

struct GroupPlaintext {
  SecureBuffer text;
  std::uint32_t message_index = 0;
};

// The receiving side of someone's Megolm ratchet.
class InboundGroupSessionHandle {
 public:
  // From m.room_key's session_key (signed) or from an exported key (forwarded).
  static Result<InboundGroupSessionHandle> create(std::string_view session_key);
  static Result<InboundGroupSessionHandle> import(std::string_view exported_key);
  static Result<InboundGroupSessionHandle> from_pickle(std::string_view pickle, const SecureBuffer& key);

  InboundGroupSessionHandle(InboundGroupSessionHandle&&) noexcept;
  InboundGroupSessionHandle& operator=(InboundGroupSessionHandle&&) noexcept;
  ~InboundGroupSessionHandle();

  std::string pickle(const SecureBuffer& key) const;
  std::string session_id() const;
  std::uint32_t first_known_index() const;
  SecureBuffer export_at(std::uint32_t index) const;
  // On failure, `error` tells why.
  std::optional<GroupPlaintext> decrypt(std::string_view ciphertext, GroupDecryptError& error);

 private:
  InboundGroupSessionHandle();

  std::unique_ptr<std::uint8_t[]> memory_;
  OlmInboundGroupSession* session_ = nullptr;
};

}  // namespace matrix::crypto
