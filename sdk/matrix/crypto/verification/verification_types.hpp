#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/core/result.hpp"
#include "matrix/crypto/device_keys.hpp"

namespace matrix::crypto::verification {

inline constexpr const char* kRequestType = "m.key.verification.request";
inline constexpr const char* kReadyType = "m.key.verification.ready";
inline constexpr const char* kStartType = "m.key.verification.start";
inline constexpr const char* kAcceptType = "m.key.verification.accept";
inline constexpr const char* kKeyType = "m.key.verification.key";
inline constexpr const char* kMacType = "m.key.verification.mac";
inline constexpr const char* kDoneType = "m.key.verification.done";
inline constexpr const char* kCancelType = "m.key.verification.cancel";

inline constexpr const char* kSasMethod = "m.sas.v1";
inline constexpr const char* kKeyAgreement = "curve25519-hkdf-sha256";
inline constexpr const char* kHash = "sha256";
inline constexpr const char* kMacMethod = "hkdf-hmac-sha256.v2";

// Cancel codes this device sends.
inline constexpr const char* kCancelUser = "m.user";
inline constexpr const char* kCancelTimeout = "m.timeout";
inline constexpr const char* kCancelUnknownTransaction = "m.unknown_transaction";
inline constexpr const char* kCancelUnknownMethod = "m.unknown_method";
inline constexpr const char* kCancelUnexpectedMessage = "m.unexpected_message";
inline constexpr const char* kCancelKeyMismatch = "m.key_mismatch";
inline constexpr const char* kCancelInvalidMessage = "m.invalid_message";
inline constexpr const char* kCancelAccepted = "m.accepted";
inline constexpr const char* kCancelMismatchedCommitment = "m.mismatched_commitment";
inline constexpr const char* kCancelMismatchedSas = "m.mismatched_sas";

// Whether `type` is one of the verification messages above.
bool is_verification_event_type(const std::string& type);

// One to-device verification message, ready for PUT /sendToDevice/{event_type}/{txn_id}.
struct OutgoingVerificationMessage {
  std::string event_type;
  std::string txn_id;
  nlohmann::json body;  // {"messages": {user: {device: content}}}
};

enum class RequestPhase : std::uint8_t { Created, Requested, Ready, Transitioned, Done, Cancelled };

struct RequestState {
  RequestPhase phase = RequestPhase::Created;
  // The other party's device once known (the requester's, or the one that answered).
  std::string other_device_id;
  std::string cancel_code;  // Cancelled only
};

enum class SasPhase : std::uint8_t { Created, Started, Accepted, KeysExchanged, Confirmed, Done, Cancelled };

struct SasEmojiPair {
  std::string symbol;
  std::string description;
  friend bool operator==(const SasEmojiPair&, const SasEmojiPair&) = default;
};

struct SasState {
  SasPhase phase = SasPhase::Created;
  // KeysExchanged and later: the seven emoji (when both sides offered emoji) and the decimals.
  std::optional<std::vector<SasEmojiPair>> emoji;
  std::array<std::uint16_t, 3> decimals{};
  std::string cancel_code;  // Cancelled only
};

// This device, as the MACs name it.
struct OwnDevice {
  std::string user_id;
  std::string device_id;
  std::string ed25519;
};

// What the machine needs of the device list, without owning it.
struct DeviceDirectory {
  // A known device of `user`, with its published keys.
  std::function<std::optional<DeviceInfo>(const std::string& user, const std::string& device)> device;
  // The ids of the known devices of `user`.
  std::function<std::vector<std::string>(const std::string& user)> device_ids;
  // Records that the user verified the device; kept across restarts.
  std::function<Status(const std::string& user, const std::string& device)> mark_verified;
  // Asks for `user`'s devices to be fetched, so their keys are known by the MAC step.
  std::function<void(const std::string& user)> track_user;
};

}  // namespace matrix::crypto::verification
