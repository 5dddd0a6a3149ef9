#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace matrix::crypto {

// Which devices receive a room's keys.
enum class RoomKeyRecipients {
  AllDevices,           // every device that is not blacklisted
  VerifiedDevicesOnly,  // only devices the user verified
};

// A room's Megolm settings: rotation from its m.room.encryption state, recipients from the client builder.
struct RoomKeySettings {
  std::int64_t rotation_period_ms = 604800000;  // one week, the default when the room sets none
  std::uint64_t rotation_period_msgs = 100;
  RoomKeyRecipients recipients = RoomKeyRecipients::AllDevices;

  // Reads rotation_period_ms/msgs from m.room.encryption content; bounds keep
  // a room from asking for a session that never rotates.
  static RoomKeySettings from_encryption_event(const nlohmann::json& content,
                                               RoomKeyRecipients recipients = RoomKeyRecipients::AllDevices);
  nlohmann::json to_json() const;
  bool operator==(const RoomKeySettings&) const = default;
};

}  // namespace matrix::crypto
