#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/core/result.hpp"

namespace matrix::crypto {

inline constexpr const char* kOlmAlgorithm = "m.olm.v1.curve25519-aes-sha2";
inline constexpr const char* kMegolmAlgorithm = "m.megolm.v1.aes-sha2";

// Local trust in a device; only the user (or verification, later) raises it.
enum class LocalTrust { Unset, Verified, BlackListed };

// Another device's published keys, accepted only after their self-signature checked out.
struct DeviceInfo {
  std::string user_id;
  std::string device_id;
  std::string curve25519;
  std::string ed25519;
  std::vector<std::string> algorithms;
  std::string display_name;
  LocalTrust trust = LocalTrust::Unset;
  bool deleted = false;
  nlohmann::json keys;  // as published, for later cross-signing checks

  bool is_verified() const { return trust == LocalTrust::Verified; }
};

// Validates one entry of a /keys/query answer: it must name the user and
// device it was filed under, carry both keys, and be signed by its own
// ed25519 key. `known_ed25519`, when set, must match: a device id never changes keys.
Result<DeviceInfo> parse_device_keys(const nlohmann::json& keys, const std::string& expected_user,
                                     const std::string& expected_device,
                                     const std::string& known_ed25519 = {});

nlohmann::json to_json(const DeviceInfo& device);
Result<DeviceInfo> device_from_json(const nlohmann::json& stored);

}  // namespace matrix::crypto
