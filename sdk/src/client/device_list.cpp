#include "client/device_list.hpp"

#include <algorithm>
#include <memory>

#include "client/client_ffi.hpp"
#include "client/logging.hpp"
#include "matrix/core/log.hpp"
#include "matrix/crypto/encryption_sync.hpp"

namespace morvane_sdk_ffi::client {
namespace account {
namespace {

asio::awaitable<matrix::Result<std::vector<matrix::DeviceRecord>>> fetch_devices(
    std::shared_ptr<matrix::Client> client) {
  co_return co_await matrix::get_devices(client->api());
}

}  // namespace

std::vector<std::uint8_t> read_device_verification(matrix::Client& client, const std::optional<std::string>& user_id,
                                                   const std::vector<std::string>& device_ids) {
  std::vector<std::uint8_t> out(device_ids.size(), kVerificationUnknown);
  auto encryption = client.encryption();
  if (!user_id || !encryption) return out;
  const auto known =
      encryption->with_machine([&](const matrix::crypto::OlmMachine& machine) { return machine.user_devices(*user_id); });
  for (std::size_t i = 0; i < device_ids.size(); ++i) {
    auto it = std::find_if(known.begin(), known.end(), [&](const auto& d) { return d.device_id == device_ids[i]; });
    if (it != known.end()) out[i] = it->is_verified() ? kVerificationVerified : kVerificationUnverified;
  }
  return out;
}

std::vector<morvane_ffi::DeviceFfi> device_records(const std::vector<matrix::DeviceRecord>& listed,
                                                   const std::optional<std::string>& own_device_id,
                                                   const std::vector<std::uint8_t>& verification) {
  std::vector<morvane_ffi::DeviceFfi> out;
  out.reserve(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const auto& d = listed[i];
    morvane_ffi::DeviceFfi record;
    record.device_id = d.device_id;
    record.display_name = d.display_name.value_or("");
    record.last_seen_ip = d.last_seen_ip.value_or("");
    // A time before the epoch is no time at all.
    record.last_seen_ts = std::max<std::int64_t>(d.last_seen_ts.value_or(0), 0);
    record.verification = i < verification.size() ? verification[i] : kVerificationUnknown;
    record.is_current = own_device_id && *own_device_id == d.device_id;
    out.push_back(std::move(record));
  }
  return out;
}

void sort_devices(std::vector<morvane_ffi::DeviceFfi>& devices) {
  std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
    if (a.is_current != b.is_current) return a.is_current;
    return a.last_seen_ts > b.last_seen_ts;
  });
}

}  // namespace account

std::vector<morvane_ffi::DeviceFfi> ClientFfi::list_devices() const {
  auto signed_in = client();
  if (!signed_in) return {};
  auto guard = in_flight_guard("devices");
  const auto session = signed_in->session();
  std::optional<std::string> own_user;
  std::optional<std::string> own_device;
  if (session && !session->user_id.empty()) own_user = session->user_id;
  if (session && !session->device_id.empty()) own_device = session->device_id;

  auto listed = runtime().block_on(account::fetch_devices(signed_in));
  if (!listed.ok()) {
    matrix::log::get(kEngineLogTarget)->warn("list_devices: {}", listed.error().full_text());
    return {};
  }
  std::vector<std::string> ids;
  ids.reserve(listed->size());
  for (const auto& d : *listed) ids.push_back(d.device_id);
  auto devices = account::device_records(*listed, own_device, account::read_device_verification(*signed_in, own_user, ids));
  account::sort_devices(devices);
  return devices;
}

}  // namespace morvane_sdk_ffi::client
