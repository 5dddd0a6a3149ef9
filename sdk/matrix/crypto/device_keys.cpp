#include "matrix/crypto/device_keys.hpp"

#include "matrix/crypto/signing.hpp"

namespace matrix::crypto {
namespace {

std::string string_at_(const nlohmann::json& object, const std::string& key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Result<DeviceInfo> parse_device_keys(const nlohmann::json& keys, const std::string& expected_user,
                                     const std::string& expected_device,
                                     const std::string& known_ed25519) {
  if (!keys.is_object()) return Error::parse("device keys are not an object");
  DeviceInfo device;
  device.user_id = string_at_(keys, "user_id");
  device.device_id = string_at_(keys, "device_id");
  if (device.user_id != expected_user || device.device_id != expected_device) {
    return Error::invalid_argument("device keys name another user or device");
  }
  auto key_map = keys.find("keys");
  if (key_map == keys.end() || !key_map->is_object()) return Error::parse("device keys carry no keys");
  device.curve25519 = string_at_(*key_map, "curve25519:" + expected_device);
  device.ed25519 = string_at_(*key_map, "ed25519:" + expected_device);
  if (device.curve25519.empty() || device.ed25519.empty()) {
    return Error::parse("device keys lack a curve25519 or ed25519 key");
  }
  if (!known_ed25519.empty() && known_ed25519 != device.ed25519) {
    return Error::invalid_argument("device changed its signing key");
  }
  if (!verify_json_signature(keys, expected_user, "ed25519:" + expected_device, device.ed25519)) {
    return Error::invalid_argument("device keys carry no valid self-signature");
  }
  if (auto algorithms = keys.find("algorithms"); algorithms != keys.end() && algorithms->is_array()) {
    for (const auto& a : *algorithms) {
      if (a.is_string()) device.algorithms.push_back(a.get<std::string>());
    }
  }
  if (auto unsigned_part = keys.find("unsigned"); unsigned_part != keys.end() && unsigned_part->is_object()) {
    device.display_name = string_at_(*unsigned_part, "device_display_name");
  }
  device.keys = keys;
  return device;
}

nlohmann::json to_json(const DeviceInfo& device) {
  return {{"keys", device.keys},
          {"trust", static_cast<int>(device.trust)},
          {"deleted", device.deleted}};
}

Result<DeviceInfo> device_from_json(const nlohmann::json& stored) {
  if (!stored.is_object() || !stored.contains("keys")) return Error::parse("stored device is malformed");
  const auto& keys = stored["keys"];
  auto device = parse_device_keys(keys, string_at_(keys, "user_id"), string_at_(keys, "device_id"));
  if (!device) return device;
  device->trust = static_cast<LocalTrust>(stored.value("trust", 0));
  device->deleted = stored.value("deleted", false);
  return device;
}

}  // namespace matrix::crypto
