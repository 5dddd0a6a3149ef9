#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/base/room.hpp"
#include "matrix/crypto/decryption_info.hpp"

namespace matrix {

// The event types the engine's handlers ask for by name.
inline constexpr const char* kCallMemberEventType = "org.matrix.msc3401.call.member";
inline constexpr const char* kCallMemberStableEventType = "m.call.member";
inline constexpr const char* kBotCommandDescriptionEventType = "m.bot.command_description";
inline constexpr const char* kBotCommandDescriptionUnstableEventType = "org.matrix.msc4391.command_description";
inline constexpr const char* kVerificationRequestType = "m.key.verification.request";
inline constexpr const char* kIgnoredUserListType = "m.ignored_user_list";
inline constexpr const char* kDirectType = "m.direct";

// A room timeline event (message-like or state) as a handler sees it. The
// JSON stays raw; the common fields are read out once. An event that came
// encrypted and could be decrypted is seen in its decrypted form: type and
// content of the plaintext, everything else (ids, sender, timestamps,
// unsigned, the cleartext m.relates_to) of the event the server sent.
struct RoomTimelineEvent {
  std::string room_id;
  std::shared_ptr<Room> room;
  nlohmann::json raw;
  std::string type;
  std::string event_id;
  std::string sender;
  std::int64_t origin_server_ts = 0;
  nlohmann::json content;  // an empty object when the event had none
  bool redacted = false;   // unsigned.redacted_because present

  // --- events that came as "m.room.encrypted" ---
  // Decrypted: the event as the server sent it, and who sent it with which
  // device and keys, and how far that is trusted.
  std::optional<nlohmann::json> encrypted_raw;
  std::optional<crypto::EncryptionInfo> encryption_info;
  // Not decrypted: why. The event keeps its type "m.room.encrypted".
  std::optional<crypto::DecryptionFailure> decryption_failure;
};

// A current-state event, from the room's required state or its timeline.
struct RoomStateEvent {
  std::string room_id;
  std::shared_ptr<Room> room;
  nlohmann::json raw;
  std::string type;
  std::string state_key;
  std::string event_id;
  std::string sender;
  nlohmann::json content;
  // unsigned.prev_content: what the state was before this event, when the
  // server says.
  std::optional<nlohmann::json> prev_content;

  // content.membership and prev_content.membership of a member event.
  std::optional<std::string> membership() const;
  std::optional<std::string> prev_membership() const;
};

struct TypingEvent {
  std::string room_id;
  std::shared_ptr<Room> room;
  std::vector<std::string> user_ids;  // in the server's order
};

struct GlobalAccountDataEvent {
  std::string type;
  nlohmann::json content;
  nlohmann::json raw;
};

// A to-device event after decryption when it came encrypted.
struct ToDeviceEvent {
  std::string type;
  std::string sender;
  nlohmann::json content;
  nlohmann::json raw;
  // Set for events that arrived Olm-encrypted: the sender's verified key.
  std::optional<std::string> sender_curve25519_key;
};

// A verification request, to-device or in a room, addressed to us.
struct VerificationRequestEvent {
  // The transaction id of a to-device request, the event id of an in-room one.
  std::string flow_id;
  std::string sender;
  std::string from_device;
  std::vector<std::string> methods;
  std::optional<std::string> room_id;  // set for in-room requests
  nlohmann::json raw;
};

// Field readers shared by the sync processing and its tests. They never throw.
std::optional<RoomTimelineEvent> read_timeline_event(const std::string& room_id, std::shared_ptr<Room> room,
                                                     const nlohmann::json& raw);
std::optional<RoomStateEvent> read_state_event(const std::string& room_id, std::shared_ptr<Room> room,
                                               const nlohmann::json& raw);
// A to-device m.key.verification.request; none when a field is missing.
std::optional<VerificationRequestEvent> read_to_device_verification_request(const ToDeviceEvent& event);
// An m.room.message of msgtype m.key.verification.request whose "to" is `own_user_id`.
std::optional<VerificationRequestEvent> read_room_verification_request(const RoomTimelineEvent& event,
                                                                       const std::string& own_user_id);

}  // namespace matrix
