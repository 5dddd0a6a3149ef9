#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace matrix::crypto {

// Why a room event could not be decrypted, as the timeline shows it.
enum class DecryptionFailureCause {
  // No room key for the session: not (yet) shared with this device.
  MissingRoomKey,
  // Same as MissingRoomKey, but the event is older than this device, so the key never will be.
  SentBeforeDeviceExisted,
  // The key is known only from a later message index.
  UnknownMessageIndex,
  // The message index was already used by another event: a replay.
  ReplayedMessageIndex,
  // The ciphertext's MAC or signature does not match: altered in transit.
  Tampered,
  Malformed,
  UnsupportedAlgorithm,
  // The decrypted payload names another room than the one the event came from.
  RoomMismatch,
  // The local crypto store could not be read; trying again later may succeed.
  StoreFailure,
  // Decrypted, but the sending device does not meet the trust the client
  // asks for (unknown to us, or its keys do not match the room key's).
  UntrustedDevice,
};

std::string_view to_string(DecryptionFailureCause cause);

struct DecryptionFailure {
  DecryptionFailureCause cause = DecryptionFailureCause::Malformed;
  std::string session_id;
  std::string message;  // never holds key material
};

// What the timeline shows about a decrypted event's sender.
struct EncryptionInfo {
  std::string sender;
  std::optional<std::string> sender_device;  // none while the device is unknown
  std::string sender_curve25519_key;
  std::string sender_claimed_ed25519_key;
  std::string session_id;
  std::uint32_t message_index = 0;
  bool verified = false;   // the sending device is verified and the key came from it directly
  bool forwarded = false;  // the room key came via m.forwarded_room_key
  // The device's published ed25519 key differs from the one the room key claims.
  bool key_mismatch = false;
};

struct DecryptedRoomEvent {
  nlohmann::json event;  // the original event with `type` and `content` replaced by the plaintext's
  EncryptionInfo info;
};

// A to-device event after Olm decryption, with the sender's verified keys.
struct DecryptedToDevice {
  nlohmann::json event;  // {sender, type, content}
  std::string sender_curve25519_key;
  std::string sender_ed25519_key;
  // Its position among the to-device events it arrived with.
  std::size_t source_index = 0;
};

}  // namespace matrix::crypto
