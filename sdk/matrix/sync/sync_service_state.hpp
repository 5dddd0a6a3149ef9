#pragma once

#include <cstdint>
#include <string>

namespace matrix {

// The sync service as its owner sees it.
struct SyncServiceState {
  enum class Kind { Idle, Running, Terminated, Error, Offline };
  Kind kind = Kind::Idle;
  std::string error;  // the failure's text, for Error only

  static SyncServiceState idle() { return {Kind::Idle, {}}; }
  static SyncServiceState running() { return {Kind::Running, {}}; }
  static SyncServiceState terminated() { return {Kind::Terminated, {}}; }
  static SyncServiceState offline() { return {Kind::Offline, {}}; }
  static SyncServiceState failed(std::string text) { return {Kind::Error, std::move(text)}; }

  friend bool operator==(const SyncServiceState&, const SyncServiceState&) = default;
};

// The room-list connection's own progress; the numbers are its position in
// this list and are what the engine reports.
enum class RoomListServiceState : std::uint8_t {
  Init = 0,        // nothing asked yet
  SettingUp = 1,   // first answer pending
  Recovering = 2,  // started again after a stop, an error or an offline spell
  Running = 3,
  Error = 4,
  Terminated = 5,
};

}  // namespace matrix
