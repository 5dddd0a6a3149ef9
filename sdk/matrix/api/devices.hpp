#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "matrix/api/api_client.hpp"
#include "matrix/core/result.hpp"

namespace matrix {

// One entry of GET /_matrix/client/v3/devices, as the server gave it.
struct DeviceRecord {
  std::string device_id;
  std::optional<std::string> display_name;
  std::optional<std::string> last_seen_ip;
  std::optional<std::int64_t> last_seen_ts;

  friend bool operator==(const DeviceRecord&, const DeviceRecord&) = default;
};

// The "devices" array, in the server's order. Every entry needs a device id.
Result<std::vector<DeviceRecord>> parse_devices(const nlohmann::json& body);

// The signed-in account's devices.
asio::awaitable<Result<std::vector<DeviceRecord>>> get_devices(ApiClient& api);

}  // namespace matrix
