#include "matrix/crypto/olm_account.hpp"

#include <nlohmann/json.hpp>
#include <olm/olm.h>

namespace matrix::crypto {
namespace {

std::map<std::string, std::string> curve_keys_(const std::string& json_text) {
  std::map<std::string, std::string> out;
  auto parsed = nlohmann::json::parse(json_text, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("curve25519")) return out;
  for (const auto& [id, key] : parsed["curve25519"].items()) {
    if (key.is_string()) out[id] = key.get<std::string>();
  }
  return out;
}

}  // namespace

OlmAccountHandle::OlmAccountHandle()
    : memory_(new std::uint8_t[olm_account_size()]), account_(olm_account(memory_.get())) {}

OlmAccountHandle::OlmAccountHandle(OlmAccountHandle&& other) noexcept
    : memory_(std::move(other.memory_)), account_(other.account_), identity_(std::move(other.identity_)) {
  other.account_ = nullptr;
}

OlmAccountHandle& OlmAccountHandle::operator=(OlmAccountHandle&& other) noexcept {
  if (this != &other) {
    if (account_ != nullptr) olm_clear_account(account_);
    memory_ = std::move(other.memory_);
    account_ = other.account_;
    identity_ = std::move(other.identity_);
    other.account_ = nullptr;
  }
  return *this;
}

OlmAccountHandle::~OlmAccountHandle() {
  if (account_ != nullptr) olm_clear_account(account_);
}

OlmAccountHandle OlmAccountHandle::create() {
  OlmAccountHandle handle;
  auto random = random_bytes(olm_create_account_random_length(handle.account_));
  olm_create_account(handle.account_, random.data(), random.size());
  handle.read_identity_keys_();
  return handle;
}

Result<OlmAccountHandle> OlmAccountHandle::from_pickle(std::string_view pickle, const SecureBuffer& key) {
  OlmAccountHandle handle;
  SecureBuffer buffer(pickle);  // libolm decodes in place
  if (olm_unpickle_account(handle.account_, key.data(), key.size(), buffer.data(), buffer.size()) ==
      olm_error()) {
    return Error::internal(std::string("cannot restore the Olm account: ") +
                           olm_account_last_error(handle.account_));
  }
  handle.read_identity_keys_();
  return handle;
}

std::string OlmAccountHandle::pickle(const SecureBuffer& key) const {
  std::string out(olm_pickle_account_length(account_), '\0');
  olm_pickle_account(account_, key.data(), key.size(), out.data(), out.size());
  return out;
}

void OlmAccountHandle::read_identity_keys_() {
  std::string text(olm_account_identity_keys_length(account_), '\0');
  olm_account_identity_keys(account_, text.data(), text.size());
  auto parsed = nlohmann::json::parse(text);
  identity_.curve25519 = parsed.at("curve25519").get<std::string>();
  identity_.ed25519 = parsed.at("ed25519").get<std::string>();
}

std::string OlmAccountHandle::sign(std::string_view message) const {
  std::string signature(olm_account_signature_length(account_), '\0');
  olm_account_sign(account_, message.data(), message.size(), signature.data(), signature.size());
  return signature;
}

std::size_t OlmAccountHandle::max_one_time_keys() const {
  return olm_account_max_number_of_one_time_keys(account_);
}

void OlmAccountHandle::generate_one_time_keys(std::size_t count) {
  if (count == 0) return;
  auto random = random_bytes(olm_account_generate_one_time_keys_random_length(account_, count));
  olm_account_generate_one_time_keys(account_, count, random.data(), random.size());
}

std::map<std::string, std::string> OlmAccountHandle::unpublished_one_time_keys() const {
  std::string text(olm_account_one_time_keys_length(account_), '\0');
  olm_account_one_time_keys(account_, text.data(), text.size());
  return curve_keys_(text);
}

void OlmAccountHandle::generate_fallback_key() {
  auto random = random_bytes(olm_account_generate_fallback_key_random_length(account_));
  olm_account_generate_fallback_key(account_, random.data(), random.size());
}

std::map<std::string, std::string> OlmAccountHandle::unpublished_fallback_key() const {
  std::string text(olm_account_unpublished_fallback_key_length(account_), '\0');
  olm_account_unpublished_fallback_key(account_, text.data(), text.size());
  return curve_keys_(text);
}

void OlmAccountHandle::mark_keys_as_published() { olm_account_mark_keys_as_published(account_); }

}  // namespace matrix::crypto
