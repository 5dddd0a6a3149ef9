#include "matrix/crypto/room_key_settings.hpp"

#include <algorithm>

namespace matrix::crypto {

RoomKeySettings RoomKeySettings::from_encryption_event(const nlohmann::json& content,
                                                       RoomKeyRecipients recipients) {
  RoomKeySettings settings;
  settings.recipients = recipients;
  if (!content.is_object()) return settings;
  if (auto ms = content.find("rotation_period_ms"); ms != content.end() && ms->is_number_integer()) {
    // At most a week and at least an hour, as common clients bound it.
    settings.rotation_period_ms = std::clamp<std::int64_t>(ms->get<std::int64_t>(), 3600000, 604800000);
  }
  if (auto msgs = content.find("rotation_period_msgs"); msgs != content.end() && msgs->is_number_integer()) {
    settings.rotation_period_msgs =
        static_cast<std::uint64_t>(std::clamp<std::int64_t>(msgs->get<std::int64_t>(), 1, 10000));
  }
  return settings;
}

nlohmann::json RoomKeySettings::to_json() const {
  return {{"rotation_period_ms", rotation_period_ms},
          {"rotation_period_msgs", rotation_period_msgs},
          {"recipients", recipients == RoomKeyRecipients::AllDevices ? "all" : "verified"}};
}

}  // namespace matrix::crypto
