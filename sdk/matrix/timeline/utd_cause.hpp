#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "matrix/crypto/decryption_info.hpp"

namespace matrix {

// Why a message stays undecryptable, as far as this device can tell.
enum class UtdCause {
  Unknown,                     // nothing more is known (the key may still arrive)
  SentBeforeJoined,            // sent while we were not a member of the room
  IdentityChanged,             // the sender's verified identity changed
  UnsignedDevice,              // sent from a device its owner did not sign
  UnknownDevice,               // sent from a device we do not know
  HistoricalBackupDisabled,    // older than this device, and key backup is off
  WithheldUnverifiedDevice,    // the sender withheld the key: this device is unverified or insecure
  WithheldBySender,            // the sender withheld the key for another reason
  HistoricalDeviceUnverified,  // older than this device; backup exists but this device must be verified first
};

std::string_view to_string(UtdCause cause);

// What the classification needs to know about this device beyond the failure.
struct UtdContext {
  bool key_backup_enabled = false;  // a server-side key backup is set up and in use
  bool own_device_verified = false;  // this device is cross-signed by its owner
};

// Classifies a failure of our Olm machine for `event` (the encrypted event as
// received; its "unsigned"."membership" tells whether we were a member when
// it was sent).
UtdCause utd_cause_for(const crypto::DecryptionFailure& failure, const nlohmann::json& event,
                       const UtdContext& context = {});

// Classifies the code of an "m.room_key.withheld" notice for the session
// ("m.unverified", "m.blacklisted", "m.unauthorised"; others are unknown).
UtdCause utd_cause_for_withheld_code(std::string_view code);

}  // namespace matrix
