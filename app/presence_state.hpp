#pragma once

#include <cstdint>

namespace morvane {

// A user's presence as the application keeps it. The engine's codes are
// 1 online, 2 unavailable and 3 (or anything else) offline.
enum class PresenceState : std::uint8_t {
  Online = 0,
  Unavailable = 1,
  Offline = 2,
};

}  // namespace morvane
