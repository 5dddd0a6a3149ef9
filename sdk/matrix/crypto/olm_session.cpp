#include "matrix/crypto/olm_session.hpp"

#include <olm/olm.h>

#include "matrix/crypto/olm_account.hpp"

namespace matrix::crypto {

OlmSessionHandle::OlmSessionHandle()
    : memory_(new std::uint8_t[olm_session_size()]), session_(olm_session(memory_.get())) {}

OlmSessionHandle::OlmSessionHandle(OlmSessionHandle&& other) noexcept
    : memory_(std::move(other.memory_)), session_(other.session_) {
  other.session_ = nullptr;
}

OlmSessionHandle& OlmSessionHandle::operator=(OlmSessionHandle&& other) noexcept {
  if (this != &other) {
    if (session_ != nullptr) olm_clear_session(session_);
    memory_ = std::move(other.memory_);
    session_ = other.session_;
    other.session_ = nullptr;
  }
  return *this;
}

OlmSessionHandle::~OlmSessionHandle() {
  if (session_ != nullptr) olm_clear_session(session_);
}

Result<OlmSessionHandle> OlmSessionHandle::create_outbound(const OlmAccountHandle& account,
                                                           std::string_view their_identity_key,
                                                           std::string_view their_one_time_key) {
  OlmSessionHandle handle;
  auto random = random_bytes(olm_create_outbound_session_random_length(handle.session_));
  if (olm_create_outbound_session(handle.session_, account.raw(), their_identity_key.data(),
                                  their_identity_key.size(), their_one_time_key.data(),
                                  their_one_time_key.size(), random.data(),
                                  random.size()) == olm_error()) {
    return Error::invalid_argument(std::string("cannot start an Olm session: ") +
                                   olm_session_last_error(handle.session_));
  }
  return handle;
}

Result<OlmSessionHandle> OlmSessionHandle::create_inbound(OlmAccountHandle& account,
                                                          std::string_view their_identity_key,
                                                          std::string_view pre_key_message) {
  OlmSessionHandle handle;
  std::string copy(pre_key_message);
  if (olm_create_inbound_session_from(handle.session_, account.raw(), their_identity_key.data(),
                                      their_identity_key.size(), copy.data(),
                                      copy.size()) == olm_error()) {
    return Error::invalid_argument(std::string("cannot accept the Olm session: ") +
                                   olm_session_last_error(handle.session_));
  }
  olm_remove_one_time_keys(account.raw(), handle.session_);
  return handle;
}

Result<OlmSessionHandle> OlmSessionHandle::from_pickle(std::string_view pickle, const SecureBuffer& key) {
  OlmSessionHandle handle;
  SecureBuffer buffer(pickle);
  if (olm_unpickle_session(handle.session_, key.data(), key.size(), buffer.data(), buffer.size()) ==
      olm_error()) {
    return Error::internal(std::string("cannot restore an Olm session: ") +
                           olm_session_last_error(handle.session_));
  }
  return handle;
}

std::string OlmSessionHandle::pickle(const SecureBuffer& key) const {
  std::string out(olm_pickle_session_length(session_), '\0');
  olm_pickle_session(session_, key.data(), key.size(), out.data(), out.size());
  return out;
}

std::string OlmSessionHandle::session_id() const {
  std::string out(olm_session_id_length(session_), '\0');
  olm_session_id(session_, out.data(), out.size());
  return out;
}

bool OlmSessionHandle::matches_inbound(std::string_view their_identity_key,
                                       std::string_view pre_key_message) const {
  std::string copy(pre_key_message);
  return olm_matches_inbound_session_from(session_, their_identity_key.data(),
                                          their_identity_key.size(), copy.data(), copy.size()) == 1;
}

OlmMessage OlmSessionHandle::encrypt(std::string_view plaintext) {
  OlmMessage message;
  message.type = static_cast<int>(olm_encrypt_message_type(session_));
  auto random = random_bytes(olm_encrypt_random_length(session_));
  message.body.assign(olm_encrypt_message_length(session_, plaintext.size()), '\0');
  olm_encrypt(session_, plaintext.data(), plaintext.size(), random.data(), random.size(),
              message.body.data(), message.body.size());
  return message;
}

Result<SecureBuffer> OlmSessionHandle::decrypt(const OlmMessage& message) {
  std::string copy = message.body;
  std::size_t max = olm_decrypt_max_plaintext_length(session_, static_cast<std::size_t>(message.type),
                                                     copy.data(), copy.size());
  if (max == olm_error()) {
    return Error::invalid_argument(std::string("bad Olm message: ") + olm_session_last_error(session_));
  }
  copy = message.body;
  SecureBuffer plaintext(max);
  std::size_t length = olm_decrypt(session_, static_cast<std::size_t>(message.type), copy.data(),
                                   copy.size(), plaintext.data(), plaintext.size());
  if (length == olm_error()) {
    return Error::invalid_argument(std::string("cannot decrypt the Olm message: ") +
                                   olm_session_last_error(session_));
  }
  plaintext.resize(length);
  return plaintext;
}

}  // namespace matrix::crypto
