#pragma once

#include <atomic>
#include <cstdint>

namespace morvane_sdk_ffi::client {

// Orders preference saves. Each save takes a token when it starts and, once it
// holds the save lock, writes only while its token is still the newest: a
// save started later carries newer preferences, so an older one that got the
// lock late writes nothing.
class PrefsSaveOrder {
 public:
  // Called when a save starts; the token is this save's place in the order.
  std::uint64_t next() { return counter_.fetch_add(1) + 1; }
  // Check it while holding the save lock: the answer may be outdated as soon
  // as it is returned.
  bool is_newest(std::uint64_t token) const { return counter_.load() == token; }

 private:
  std::atomic<std::uint64_t> counter_{0};
};

}  // namespace morvane_sdk_ffi::client
