#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "matrix/core/result.hpp"

namespace matrix::crypto {

class OlmAccountHandle;

bool verify_ed25519(std::string_view public_key, std::string_view message, std::string_view signature);

// Checks `object.signatures[user_id][key_id]` against `public_key` over the
// canonical JSON of the object without `signatures` and `unsigned`.
bool verify_json_signature(const nlohmann::json& object, std::string_view user_id,
                           std::string_view key_id, std::string_view public_key);

// Adds this device's signature to `object` (under signatures[user_id]["ed25519:" + device_id]).
Status sign_json(nlohmann::json& object, const OlmAccountHandle& account, std::string_view user_id,
                 std::string_view device_id);

}  // namespace matrix::crypto
