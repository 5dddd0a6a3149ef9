#pragma once

#include <chrono>
#include <cstdint>

namespace morvane_sdk_ffi::client {

// Whole milliseconds since the Unix epoch (seconds times 1000 plus the
// truncated sub-second part); 0 for a time before the epoch.
std::int64_t unix_ms(std::chrono::system_clock::time_point t);

// unix_ms of the wall clock now.
std::int64_t now_unix_ms();

}  // namespace morvane_sdk_ffi::client
