#include "client/timeline_convert/send_block_code.hpp"

#include <type_traits>

namespace morvane_sdk_ffi::client::timeline_convert {

std::optional<SendBlockCode> crypto_send_block_code(const matrix::SendFailed& failure) {
  if (!failure.blocked) return std::nullopt;
  return std::visit(
      [](const auto& reason) -> SendBlockCode {
        using T = std::decay_t<decltype(reason)>;
        if constexpr (std::is_same_v<T, matrix::SendBlockedUnverifiedDevices>) {
          // The map keeps its users in ascending order.
          SendBlockCode code{"insecure_devices", {}};
          code.users.reserve(reason.devices.size());
          for (const auto& [user, devices] : reason.devices) code.users.push_back(user);
          return code;
        } else if constexpr (std::is_same_v<T, matrix::SendBlockedIdentityViolation>) {
          return {"identity_violation", reason.users};
        } else {
          return {"own_verification_required", {}};
        }
      },
      *failure.blocked);
}

}  // namespace morvane_sdk_ffi::client::timeline_convert
