#pragma once

// The signed-in account's devices with their verification state.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "matrix/api/devices.hpp"
#include "matrix/client/client.hpp"
#include "morvane_ffi/shared_records.hpp"

namespace morvane_sdk_ffi::client::account {

inline constexpr std::uint8_t kVerificationUnknown = 0;
inline constexpr std::uint8_t kVerificationUnverified = 1;
inline constexpr std::uint8_t kVerificationVerified = 2;

// What this device knows of the trust in each of `device_ids` of `user_id`,
// in the same order: 2 verified, 1 known but not verified, 0 when the
// encryption store is not there or does not hold the device.
std::vector<std::uint8_t> read_device_verification(matrix::Client& client, const std::optional<std::string>& user_id,
                                                   const std::vector<std::string>& device_ids);

// The records in the server's order; `own_device_id` marks the current one.
std::vector<morvane_ffi::DeviceFfi> device_records(const std::vector<matrix::DeviceRecord>& listed,
                                                   const std::optional<std::string>& own_device_id,
                                                   const std::vector<std::uint8_t>& verification);

// The current device first, then the most recently seen first; equal keys
// keep their order.
void sort_devices(std::vector<morvane_ffi::DeviceFfi>& devices);

}  // namespace morvane_sdk_ffi::client::account
