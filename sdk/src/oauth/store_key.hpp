#pragma once

#include <array>
#include <cstdint>

namespace morvane_sdk_ffi::oauth {

using StoreKey = std::array<std::uint8_t, 32>;

// A fresh random key for an account's encrypted stores. A secret: it is never
// converted to text or logged.
StoreKey generate_store_key();

}  // namespace morvane_sdk_ffi::oauth
