#pragma once

#include <cstdint>

namespace morvane {

// State of an account's room list service, by the engine's codes. Codes the
// application does not know arrive as Init.
enum class RoomListState : std::uint8_t {
  Init = 0,
  SettingUp = 1,
  // Recovering after a lost connection.
  Recovering = 2,
  Running = 3,
  Error = 4,
  Terminated = 5,
};

}  // namespace morvane
