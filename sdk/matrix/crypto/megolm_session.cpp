#include "matrix/crypto/megolm_session.hpp"

#include <olm/inbound_group_session.h>
#include <olm/olm.h>
#include <olm/outbound_group_session.h>

namespace matrix::crypto {

OutboundGroupSessionHandle::OutboundGroupSessionHandle()
    : memory_(new std::uint8_t[olm_outbound_group_session_size()]),
      session_(olm_outbound_group_session(memory_.get())) {}

OutboundGroupSessionHandle::OutboundGroupSessionHandle(OutboundGroupSessionHandle&& other) noexcept
    : memory_(std::move(other.memory_)), session_(other.session_) {
  other.session_ = nullptr;
}

OutboundGroupSessionHandle& OutboundGroupSessionHandle::operator=(OutboundGroupSessionHandle&& other) noexcept {
  if (this != &other) {
    if (session_ != nullptr) olm_clear_outbound_group_session(session_);
    memory_ = std::move(other.memory_);
    session_ = other.session_;
    other.session_ = nullptr;
  }
  return *this;
}

OutboundGroupSessionHandle::~OutboundGroupSessionHandle() {
  if (session_ != nullptr) olm_clear_outbound_group_session(session_);
}

OutboundGroupSessionHandle OutboundGroupSessionHandle::create() {
  OutboundGroupSessionHandle handle;
  auto random = random_bytes(olm_init_outbound_group_session_random_length(handle.session_));
  olm_init_outbound_group_session(handle.session_, random.data(), random.size());
  return handle;
}

Result<OutboundGroupSessionHandle> OutboundGroupSessionHandle::from_pickle(std::string_view pickle,
                                                                           const SecureBuffer& key) {
  OutboundGroupSessionHandle handle;
  SecureBuffer buffer(pickle);
  if (olm_unpickle_outbound_group_session(handle.session_, key.data(), key.size(), buffer.data(),
                                          buffer.size()) == olm_error()) {
    return Error::internal(std::string("cannot restore a room key session: ") +
                           olm_outbound_group_session_last_error(handle.session_));
  }
  return handle;
}

std::string OutboundGroupSessionHandle::pickle(const SecureBuffer& key) const {
  std::string out(olm_pickle_outbound_group_session_length(session_), '\0');
  olm_pickle_outbound_group_session(session_, key.data(), key.size(), out.data(), out.size());
  return out;
}

std::string OutboundGroupSessionHandle::session_id() const {
  std::string out(olm_outbound_group_session_id_length(session_), '\0');
  olm_outbound_group_session_id(session_, reinterpret_cast<std::uint8_t*>(out.data()), out.size());
  return out;
}

std::uint32_t OutboundGroupSessionHandle::message_index() const {
  return olm_outbound_group_session_message_index(session_);
}

SecureBuffer OutboundGroupSessionHandle::session_key() const {
  SecureBuffer out(olm_outbound_group_session_key_length(session_));
  olm_outbound_group_session_key(session_, out.data(), out.size());
  return out;
}

std::string OutboundGroupSessionHandle::encrypt(std::string_view plaintext) {
  std::string out(olm_group_encrypt_message_length(session_, plaintext.size()), '\0');
  olm_group_encrypt(session_, reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size(),
                    reinterpret_cast<std::uint8_t*>(out.data()), out.size());
  return out;
}

InboundGroupSessionHandle::InboundGroupSessionHandle()
    : memory_(new std::uint8_t[olm_inbound_group_session_size()]),
      session_(olm_inbound_group_session(memory_.get())) {}

InboundGroupSessionHandle::InboundGroupSessionHandle(InboundGroupSessionHandle&& other) noexcept
    : memory_(std::move(other.memory_)), session_(other.session_) {
  other.session_ = nullptr;
}

InboundGroupSessionHandle& InboundGroupSessionHandle::operator=(InboundGroupSessionHandle&& other) noexcept {
  if (this != &other) {
    if (session_ != nullptr) olm_clear_inbound_group_session(session_);
    memory_ = std::move(other.memory_);
    session_ = other.session_;
    other.session_ = nullptr;
  }
  return *this;
}

InboundGroupSessionHandle::~InboundGroupSessionHandle() {
  if (session_ != nullptr) olm_clear_inbound_group_session(session_);
}

Result<InboundGroupSessionHandle> InboundGroupSessionHandle::create(std::string_view session_key) {
  InboundGroupSessionHandle handle;
  if (olm_init_inbound_group_session(handle.session_,
                                     reinterpret_cast<const std::uint8_t*>(session_key.data()),
                                     session_key.size()) == olm_error()) {
    return Error::invalid_argument("the room key is malformed");
  }
  return handle;
}

Result<InboundGroupSessionHandle> InboundGroupSessionHandle::import(std::string_view exported_key) {
  InboundGroupSessionHandle handle;
  if (olm_import_inbound_group_session(handle.session_,
                                       reinterpret_cast<const std::uint8_t*>(exported_key.data()),
                                       exported_key.size()) == olm_error()) {
    return Error::invalid_argument("the forwarded room key is malformed");
  }
  return handle;
}

Result<InboundGroupSessionHandle> InboundGroupSessionHandle::from_pickle(std::string_view pickle,
                                                                         const SecureBuffer& key) {
  InboundGroupSessionHandle handle;
  SecureBuffer buffer(pickle);
  if (olm_unpickle_inbound_group_session(handle.session_, key.data(), key.size(), buffer.data(),
                                         buffer.size()) == olm_error()) {
    return Error::internal(std::string("cannot restore a room key: ") +
                           olm_inbound_group_session_last_error(handle.session_));
  }
  return handle;
}

std::string InboundGroupSessionHandle::pickle(const SecureBuffer& key) const {
  std::string out(olm_pickle_inbound_group_session_length(session_), '\0');
  olm_pickle_inbound_group_session(session_, key.data(), key.size(), out.data(), out.size());
  return out;
}

std::string InboundGroupSessionHandle::session_id() const {
  std::string out(olm_inbound_group_session_id_length(session_), '\0');
  olm_inbound_group_session_id(session_, reinterpret_cast<std::uint8_t*>(out.data()), out.size());
  return out;
}

std::uint32_t InboundGroupSessionHandle::first_known_index() const {
  return olm_inbound_group_session_first_known_index(session_);
}

SecureBuffer InboundGroupSessionHandle::export_at(std::uint32_t index) const {
  SecureBuffer out(olm_export_inbound_group_session_length(session_));
  olm_export_inbound_group_session(session_, out.data(), out.size(), index);
  return out;
}

std::optional<GroupPlaintext> InboundGroupSessionHandle::decrypt(std::string_view ciphertext,
                                                                 GroupDecryptError& error) {
  auto classify = [&] {
    switch (olm_inbound_group_session_last_error_code(session_)) {
      case OLM_UNKNOWN_MESSAGE_INDEX: error = GroupDecryptError::UnknownMessageIndex; break;
      case OLM_BAD_MESSAGE_MAC:
      case OLM_BAD_SIGNATURE: error = GroupDecryptError::BadMac; break;
      default: error = GroupDecryptError::BadFormat; break;
    }
  };
  std::string copy(ciphertext);
  std::size_t max = olm_group_decrypt_max_plaintext_length(
      session_, reinterpret_cast<std::uint8_t*>(copy.data()), copy.size());
  if (max == olm_error()) {
    classify();
    return std::nullopt;
  }
  copy.assign(ciphertext);
  GroupPlaintext out;
  out.text = SecureBuffer(max);
  std::size_t length = olm_group_decrypt(session_, reinterpret_cast<std::uint8_t*>(copy.data()),
                                         copy.size(), out.text.data(), out.text.size(),
                                         &out.message_index);
  if (length == olm_error()) {
    classify();
    return std::nullopt;
  }
  out.text.resize(length);
  return out;
}

}  // namespace matrix::crypto
