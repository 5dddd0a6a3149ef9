#pragma once

// Failed sends that the room's encryption trust state blocked reach the
// application as a code word and the users concerned, which it words itself.

#include <optional>
#include <string>
#include <vector>

#include "matrix/timeline/timeline_item.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

struct SendBlockCode {
  // "insecure_devices", "identity_violation" or "own_verification_required".
  std::string code;
  std::vector<std::string> users;

  friend bool operator==(const SendBlockCode&, const SendBlockCode&) = default;
};

// The code of a failed send; nullopt for failures that trust did not cause.
std::optional<SendBlockCode> crypto_send_block_code(const matrix::SendFailed& failure);

}  // namespace morvane_sdk_ffi::client::timeline_convert
