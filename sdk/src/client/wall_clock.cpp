#include "client/wall_clock.hpp"

namespace morvane_sdk_ffi::client {

std::int64_t unix_ms(std::chrono::system_clock::time_point t) {
  const auto since = t.time_since_epoch();
  if (since.count() < 0) return 0;
  // duration_cast truncates toward zero, which for a non-negative span is the
  // whole seconds times 1000 plus the sub-second nanoseconds / 1e6.
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

std::int64_t now_unix_ms() { return unix_ms(std::chrono::system_clock::now()); }

}  // namespace morvane_sdk_ffi::client
