#include "matrix/api/devices.hpp"

#include "matrix/api/json_reader.hpp"
#include "matrix/api/url.hpp"

namespace matrix {

Result<std::vector<DeviceRecord>> parse_devices(const nlohmann::json& body) {
  JsonReader r(body, "devices");
  std::vector<DeviceRecord> out;
  for (auto& entry : r.elements("devices")) {
    DeviceRecord device;
    device.device_id = entry.required_string("device_id");
    device.display_name = entry.string("display_name");
    device.last_seen_ip = entry.string("last_seen_ip");
    device.last_seen_ts = entry.integer("last_seen_ts");
    out.push_back(std::move(device));
  }
  if (r.failed()) return r.error();
  return out;
}

asio::awaitable<Result<std::vector<DeviceRecord>>> get_devices(ApiClient& api) {
  const auto path = make_path({"_matrix", "client", "v3", "devices"});
  auto answer = co_await api.request_json("GET", path);
  if (!answer.ok()) co_return std::move(answer).error();
  co_return parse_devices(*answer);
}

}  // namespace matrix
