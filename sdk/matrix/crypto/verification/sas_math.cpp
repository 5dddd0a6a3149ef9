#include "matrix/crypto/verification/sas_math.hpp"

#include <olm/olm.h>
#include <olm/sas.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "matrix/crypto/canonical_json.hpp"

namespace matrix::crypto::verification {

std::string sas_info(const SasParties& p) {
  return "MATRIX_KEY_VERIFICATION_SAS|" + p.starting_user + "|" + p.starting_device + "|" + p.starting_key + "|" +
         p.accepting_user + "|" + p.accepting_device + "|" + p.accepting_key + "|" + p.transaction_id;
}

std::string mac_info(const std::string& sender_user, const std::string& sender_device,
                     const std::string& receiver_user, const std::string& receiver_device,
                     const std::string& transaction_id, const std::string& key_id) {
  return "MATRIX_KEY_VERIFICATION_MAC" + sender_user + sender_device + receiver_user + receiver_device +
         transaction_id + key_id;
}

std::array<std::uint8_t, 7> emoji_indices(const std::vector<std::uint8_t>& b) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 6; ++i) bits = (bits << 8) | (i < b.size() ? b[i] : 0);
  std::array<std::uint8_t, 7> out{};
  // 48 bits read; the first 42 of them, six at a time.
  for (std::size_t i = 0; i < 7; ++i) out[i] = static_cast<std::uint8_t>((bits >> (42 - 6 * i)) & 0x3F);
  return out;
}

std::array<std::uint16_t, 3> sas_decimals(const std::vector<std::uint8_t>& b) {
  auto at = [&](std::size_t i) -> unsigned { return i < b.size() ? b[i] : 0u; };
  return {static_cast<std::uint16_t>(((at(0) << 5) | (at(1) >> 3)) + 1000),
          static_cast<std::uint16_t>((((at(1) & 0x7) << 10) | (at(2) << 2) | (at(3) >> 6)) + 1000),
          static_cast<std::uint16_t>((((at(3) & 0x3F) << 7) | (at(4) >> 1)) + 1000)};
}

std::string unpadded_base64(const std::uint8_t* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

Result<std::string> sas_commitment(const std::string& public_key, const nlohmann::json& start_content) {
  auto canonical = canonical_json(start_content);
  if (!canonical) return std::move(canonical).error();
  const std::string input = public_key + *canonical;
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
  return unpadded_base64(digest.data(), digest.size());
}

void SasKeyPair::Deleter::operator()(OlmSAS* sas) const { olm_clear_sas(sas); }

SasKeyPair::~SasKeyPair() {
  // The OlmSAS lives in memory_; clear it before the buffer is wiped and freed.
  sas_.reset();
}

Result<SasKeyPair> SasKeyPair::create() {
  SasKeyPair pair;
  pair.memory_ = SecureBuffer(olm_sas_size());
  pair.sas_.reset(olm_sas(pair.memory_.data()));
  SecureBuffer random = random_bytes(olm_create_sas_random_length(pair.sas_.get()));
  if (olm_create_sas(pair.sas_.get(), random.data(), random.size()) == olm_error())
    return Error::internal(std::string("SAS key creation failed: ") + olm_sas_last_error(pair.sas_.get()));
  std::string key(olm_sas_pubkey_length(pair.sas_.get()), '\0');
  if (olm_sas_get_pubkey(pair.sas_.get(), key.data(), key.size()) == olm_error())
    return Error::internal(std::string("SAS public key unavailable: ") + olm_sas_last_error(pair.sas_.get()));
  pair.public_key_ = std::move(key);
  return pair;
}

Status SasKeyPair::set_their_key(const std::string& their_public_key) {
  std::string copy = their_public_key;  // libolm decodes it in place
  if (olm_sas_set_their_key(sas_.get(), copy.data(), copy.size()) == olm_error())
    return Error::invalid_argument(std::string("invalid SAS public key: ") + olm_sas_last_error(sas_.get()));
  their_key_set_ = true;
  return {};
}

Result<std::vector<std::uint8_t>> SasKeyPair::generate_bytes(const std::string& info, std::size_t count) {
  std::vector<std::uint8_t> out(count);
  if (olm_sas_generate_bytes(sas_.get(), info.data(), info.size(), out.data(), out.size()) == olm_error())
    return Error::internal(std::string("SAS bytes unavailable: ") + olm_sas_last_error(sas_.get()));
  return out;
}

Result<std::string> SasKeyPair::calculate_mac(const std::string& input, const std::string& info) {
  std::string mac(olm_sas_mac_length(sas_.get()), '\0');
  if (olm_sas_calculate_mac_fixed_base64(sas_.get(), input.data(), input.size(), info.data(), info.size(), mac.data(),
                                         mac.size()) == olm_error())
    return Error::internal(std::string("SAS MAC failed: ") + olm_sas_last_error(sas_.get()));
  // libolm writes unpadded base64 shorter than its length bound.
  while (!mac.empty() && mac.back() == '\0') mac.pop_back();
  return mac;
}

}  // namespace matrix::crypto::verification
