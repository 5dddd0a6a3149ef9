#include "matrix/crypto/signing.hpp"

#include <memory>

#include <olm/olm.h>

#include "matrix/crypto/canonical_json.hpp"
#include "matrix/crypto/olm_account.hpp"

namespace matrix::crypto {

bool verify_ed25519(std::string_view public_key, std::string_view message, std::string_view signature) {
  std::unique_ptr<std::uint8_t[]> memory(new std::uint8_t[olm_utility_size()]);
  OlmUtility* utility = olm_utility(memory.get());
  std::string signature_copy(signature);  // libolm decodes it in place
  std::size_t result = olm_ed25519_verify(utility, public_key.data(), public_key.size(), message.data(),
                                          message.size(), signature_copy.data(), signature_copy.size());
  olm_clear_utility(utility);
  return result != olm_error();
}

bool verify_json_signature(const nlohmann::json& object, std::string_view user_id,
                           std::string_view key_id, std::string_view public_key) {
  if (!object.is_object()) return false;
  auto signatures = object.find("signatures");
  if (signatures == object.end() || !signatures->is_object()) return false;
  auto by_user = signatures->find(std::string(user_id));
  if (by_user == signatures->end() || !by_user->is_object()) return false;
  auto signature = by_user->find(std::string(key_id));
  if (signature == by_user->end() || !signature->is_string()) return false;
  auto canonical = canonical_json(signable_json(object));
  if (!canonical) return false;
  return verify_ed25519(public_key, *canonical, signature->get_ref<const std::string&>());
}

Status sign_json(nlohmann::json& object, const OlmAccountHandle& account, std::string_view user_id,
                 std::string_view device_id) {
  auto canonical = canonical_json(signable_json(object));
  if (!canonical) return std::move(canonical).error();
  object["signatures"][std::string(user_id)]["ed25519:" + std::string(device_id)] = account.sign(*canonical);
  return {};
}

}  // namespace matrix::crypto
