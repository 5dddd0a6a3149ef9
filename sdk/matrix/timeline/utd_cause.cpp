#include "matrix/timeline/utd_cause.hpp"

#include "matrix/core/json_fields.hpp"

namespace matrix {

std::string_view to_string(UtdCause cause) {
  switch (cause) {
    case UtdCause::Unknown: return "unknown";
    case UtdCause::SentBeforeJoined: return "sent_before_joined";
    case UtdCause::IdentityChanged: return "identity_changed";
    case UtdCause::UnsignedDevice: return "unsigned_device";
    case UtdCause::UnknownDevice: return "unknown_device";
    case UtdCause::HistoricalBackupDisabled: return "historical_backup_disabled";
    case UtdCause::WithheldUnverifiedDevice: return "withheld_unverified_device";
    case UtdCause::WithheldBySender: return "withheld_by_sender";
    case UtdCause::HistoricalDeviceUnverified: return "historical_device_unverified";
  }
  return "unknown";
}

namespace {

// The server tells us our membership at the time of the event; anything but
// "join" means the room key was never meant for us.
bool sent_while_not_joined(const nlohmann::json& event) {
  const auto* unsigned_data = json_fields::object_member(event, "unsigned");
  if (!unsigned_data) return false;
  auto membership = json_fields::string_member(*unsigned_data, "membership");
  if (!membership) membership = json_fields::string_member(*unsigned_data, "io.element.msc4115.membership");
  return membership && *membership != "join";
}

}  // namespace

UtdCause utd_cause_for(const crypto::DecryptionFailure& failure, const nlohmann::json& event,
                       const UtdContext& context) {
  using crypto::DecryptionFailureCause;
  switch (failure.cause) {
    case DecryptionFailureCause::MissingRoomKey:
    case DecryptionFailureCause::UnknownMessageIndex:
      if (sent_while_not_joined(event)) return UtdCause::SentBeforeJoined;
      return UtdCause::Unknown;
    case DecryptionFailureCause::SentBeforeDeviceExisted:
      if (sent_while_not_joined(event)) return UtdCause::SentBeforeJoined;
      // Only a backup can bring such keys; with one, this device must be verified to read it.
      if (!context.key_backup_enabled) return UtdCause::HistoricalBackupDisabled;
      if (!context.own_device_verified) return UtdCause::HistoricalDeviceUnverified;
      return UtdCause::Unknown;
    case DecryptionFailureCause::UntrustedDevice:
      return UtdCause::UnknownDevice;
    case DecryptionFailureCause::ReplayedMessageIndex:
    case DecryptionFailureCause::Tampered:
    case DecryptionFailureCause::Malformed:
    case DecryptionFailureCause::UnsupportedAlgorithm:
    case DecryptionFailureCause::RoomMismatch:
    case DecryptionFailureCause::StoreFailure:
      return UtdCause::Unknown;
  }
  return UtdCause::Unknown;
}

UtdCause utd_cause_for_withheld_code(std::string_view code) {
  if (code == "m.unverified") return UtdCause::WithheldUnverifiedDevice;
  if (code == "m.blacklisted" || code == "m.unauthorised") return UtdCause::WithheldBySender;
  // "m.unavailable" and "m.no_olm" say the key could not be sent, not that it was refused.
  return UtdCause::Unknown;
}

}  // namespace matrix
