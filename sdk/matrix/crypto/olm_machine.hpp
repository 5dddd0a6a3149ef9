#pragma once

#include <cstdint>
#include <functional>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/core/result.hpp"
#include "matrix/crypto/crypto_store.hpp"
#include "matrix/crypto/decryption_info.hpp"
#include "matrix/crypto/device_keys.hpp"
#include "matrix/crypto/identities/user_identity.hpp"
#include "matrix/crypto/megolm_session.hpp"
#include "matrix/crypto/olm_account.hpp"
#include "matrix/crypto/olm_session.hpp"
#include "matrix/crypto/outgoing_request.hpp"
#include "matrix/crypto/room_key_settings.hpp"
#include "matrix/crypto/secure_buffer.hpp"

namespace matrix::crypto {

// What a sync response tells the encryption machine.
struct SyncChanges {
  std::vector<nlohmann::json> to_device_events;
  std::vector<std::string> changed_users;  // device_lists.changed
  std::vector<std::string> left_users;     // device_lists.left
  std::optional<std::uint64_t> one_time_key_count;  // device_one_time_keys_count.signed_curve25519
  // device_unused_fallback_key_types; none when the server did not send it.
  std::optional<std::vector<std::string>> unused_fallback_key_types;
  // The to-device position after these events; none when the answer had no to-device part.
  std::optional<std::string> to_device_next_batch;
};

using RoomDecryptResult = std::variant<DecryptedRoomEvent, DecryptionFailure>;

// A room key this device received and stored (not one it made itself).
struct ReceivedRoomKey {
  std::string room_id;
  std::string session_id;
  std::string sender_key;
  friend bool operator==(const ReceivedRoomKey&, const ReceivedRoomKey&) = default;
};

// Other users' cross-signing identities as key queries learnt them: seen for
// the first time, or with keys other than the ones known before.
struct IdentityUpdates {
  std::map<std::string, UserIdentity> new_identities;
  std::map<std::string, UserIdentity> changed_identities;
  bool empty() const { return new_identities.empty() && changed_identities.empty(); }
};

// How this device judges a user's identity. Verified: signed by our own
// verified identity. Pinned: accepted as first seen (or pinned since).
// PinViolation: the master key changed since it was pinned.
// VerificationViolation: once verified, not verified now.
enum class IdentityStatus { Verified, Pinned, PinViolation, VerificationViolation };

// The end-to-end encryption state of one device, with no I/O of its own: sync
// changes are pushed in, the requests it needs are pulled out as
// OutgoingRequests and the server's answers handed back. Every change is
// written through to the CryptoStore. Not thread-safe: one caller at a time.
class OlmMachine {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds since the epoch

  // Restores the device's state from `store`, or creates a new account when it holds none.
  static Result<std::unique_ptr<OlmMachine>> open(std::string user_id, std::string device_id,
                                                  std::shared_ptr<CryptoStore> store,
                                                  SecureBuffer pickle_key, Clock clock = {});

  const std::string& user_id() const { return user_id_; }
  const std::string& device_id() const { return device_id_; }
  const IdentityKeys& identity_keys() const { return account_.identity_keys(); }

  // --- sync input ---
  // Decrypts and handles to-device events (room keys, dummies); answers the
  // decrypted events for the caller (e.g. verification later). Events that
  // fail to decrypt are dropped after starting wedged-session recovery.
  std::vector<DecryptedToDevice> receive_sync_changes(const SyncChanges& changes);
  // Users who share an encrypted room with us; new ones get their devices queried.
  void update_tracked_users(const std::vector<std::string>& users);

  // --- requests ---
  // Key upload and device query requests as needed, plus queued to-device messages.
  std::vector<OutgoingRequest> outgoing_requests();
  Status mark_request_as_sent(const std::string& request_id, const nlohmann::json& response);
  // The request could not be sent (after the caller's own retries): it is asked again later,
  // and a room key that did not reach everyone is replaced before the next message.
  void mark_request_as_failed(const std::string& request_id);
  // A /keys/claim for devices of `users` that have no Olm session yet (or a wedged one).
  std::optional<OutgoingRequest> get_missing_sessions(const std::vector<std::string>& users);

  // One Olm-encrypted to-device message to a known device with a session; none otherwise.
  std::optional<OutgoingRequest> encrypt_to_device(const std::string& user_id, const std::string& device_id,
                                                   const std::string& event_type, const nlohmann::json& content);

  // --- rooms ---
  // Makes sure every recipient device of `users` holds the room's current
  // Megolm key, rotating it first when the settings or membership ask for it.
  // Devices without an Olm session are skipped: call get_missing_sessions first.
  std::vector<OutgoingRequest> share_room_key(const std::string& room_id,
                                              const std::vector<std::string>& users,
                                              const RoomKeySettings& settings);
  Result<nlohmann::json> encrypt_room_event(const std::string& room_id, const std::string& event_type,
                                            const nlohmann::json& content);
  RoomDecryptResult decrypt_room_event(const std::string& room_id, const nlohmann::json& event);
  // Forces a new room key before the next message, e.g. after a member left.
  void discard_room_key(const std::string& room_id);

  // --- devices ---
  std::vector<DeviceInfo> user_devices(const std::string& user_id) const;
  Status set_local_trust(const std::string& user_id, const std::string& device_id, LocalTrust trust);
  bool is_tracked(const std::string& user_id) const { return tracked_.contains(user_id); }
  // Whether any of `users` is tracked with a device list still to be queried.
  bool has_outdated_users(const std::vector<std::string>& users) const {
    return std::any_of(users.begin(), users.end(), [this](const std::string& user) {
      auto it = tracked_.find(user);
      return it != tracked_.end() && it->second;
    });
  }
  // Where the device's to-device inbox was last read up to, kept across restarts:
  // a restarted sync that started over would get already-decrypted Olm messages
  // again and take them for a broken session.
  const std::optional<std::string>& to_device_since() const { return to_device_since_; }
  std::uint64_t uploaded_one_time_key_count() const { return one_time_key_count_; }

  // --- cross-signing identities (identities/olm_machine_identities.cpp) ---
  std::optional<UserIdentity> user_identity(const std::string& user_id) const;
  // None when no identity is known for the user.
  std::optional<IdentityStatus> identity_status(const std::string& user_id) const;
  // The device's keys carry its owner's self-signing key's signature.
  bool is_cross_signed(const DeviceInfo& device) const;
  // Whether this device is signed by our own identity, and that identity by
  // this device; none until our own keys have been queried.
  std::optional<bool> own_device_verified() const { return own_device_verified_; }
  // Accepts the user's current master key (ends a pin violation); nothing to
  // do for our own identity.
  Status pin_identity(const std::string& user_id);
  // Forgets that the identity was ever verified, pinning its current master
  // key (ends a verification violation).
  Status withdraw_verification(const std::string& user_id);
  // A key query for this one user, whatever its tracking state.
  OutgoingRequest query_user_keys(const std::string& user_id);
  // Adds this device's signature, e.g. to our own master key once this
  // device made or verified it: that signature is what anchors our identity.
  Status sign_with_device(nlohmann::json& object) const;

  // --- news for observers, collected since the last take ---
  std::vector<ReceivedRoomKey> take_received_room_keys() { return std::exchange(received_room_keys_, {}); }
  IdentityUpdates take_identity_updates() { return std::exchange(identity_updates_, {}); }

 private:
  struct Session {
    OlmSessionHandle handle;
    StoredOlmSession meta;
  };
  struct Inbound {
    InboundGroupSessionHandle handle;
    StoredInboundGroupSession meta;
  };
  struct Outbound {
    OutboundGroupSessionHandle handle;
    StoredOutboundGroupSession meta;
    RoomKeySettings settings;
  };

  OlmMachine(std::string user_id, std::string device_id, std::shared_ptr<CryptoStore> store,
             SecureBuffer pickle_key, Clock clock, OlmAccountHandle account);
  Status load_();
  // Saves log their own failure; callers with a result pass it on, the others keep going.
  Status logged_(Status status, std::string_view what) const;
  Status save_account_();
  Status save_session_(Session& session);
  Status save_inbound_(const Inbound& inbound);
  Status save_outbound_(const Outbound& outbound);
  Status save_user_devices_(const std::string& user_id);
  std::string new_id_() const;

  // account and devices (olm_machine.cpp)
  bool needs_key_upload_() const;
  std::optional<OutgoingRequest> build_keys_upload_();
  OutgoingRequest build_keys_query_();
  void receive_keys_upload_(const nlohmann::json& response);
  void receive_keys_query_(const OutgoingRequest& request, const nlohmann::json& response);
  const DeviceInfo* device_by_curve_key_(const std::string& user_id, const std::string& curve25519) const;

  // cross-signing identities (identities/olm_machine_identities.cpp)
  Status load_identities_();
  void receive_identity_(const std::string& user_id, const nlohmann::json& response);
  bool is_verified_(const UserIdentity& identity) const;
  // Marks identities seen verified and recomputes this device's state.
  void refresh_trust_();
  Status save_identity_(const UserIdentity& identity);

  // Olm (olm_machine_olm.cpp)
  void receive_keys_claim_(const nlohmann::json& response);
  Session* newest_session_(const std::string& curve25519);
  // m.room.encrypted content for one device; none without a session.
  std::optional<nlohmann::json> olm_encrypt_(const DeviceInfo& device, const std::string& event_type,
                                             const nlohmann::json& content);
  std::optional<DecryptedToDevice> olm_decrypt_(const nlohmann::json& event);
  std::optional<SecureBuffer> olm_decrypt_with_sessions_(const std::string& sender_key,
                                                         const OlmMessage& message);
  void handle_decrypted_to_device_(const DecryptedToDevice& decrypted);
  void mark_wedged_(const std::string& sender, const std::string& sender_key);
  std::optional<OutgoingRequest> build_keys_claim_(const std::vector<std::string>& users);

  // Megolm (olm_machine_megolm.cpp)
  void receive_room_key_(const DecryptedToDevice& decrypted, bool forwarded);
  bool outbound_needs_rotation_(const Outbound& outbound, const RoomKeySettings& settings,
                                const std::map<std::string, std::set<std::string>>& recipients) const;
  std::map<std::string, std::set<std::string>> room_key_recipients_(const std::vector<std::string>& users,
                                                                    const RoomKeySettings& settings) const;
  Outbound& create_outbound_(const std::string& room_id, const RoomKeySettings& settings);
  EncryptionInfo encryption_info_(const Inbound& inbound, const std::string& sender,
                                  std::uint32_t index) const;

  std::string user_id_;
  std::string device_id_;
  std::shared_ptr<CryptoStore> store_;
  SecureBuffer pickle_key_;
  Clock clock_;
  OlmAccountHandle account_;

  bool device_keys_uploaded_ = false;
  std::uint64_t one_time_key_count_ = 0;
  bool fallback_key_needed_ = true;
  std::int64_t created_ms_ = 0;
  std::optional<std::string> to_device_since_;

  std::map<std::string, std::vector<Session>> olm_sessions_;  // by the other device's Curve25519 key
  std::map<std::string, Inbound> inbound_;                    // by room id + session id
  std::map<std::string, Outbound> outbound_;                  // by room id
  std::map<std::string, std::map<std::string, DeviceInfo>> devices_;
  std::map<std::string, bool> tracked_;  // user id -> device list out of date
  std::set<std::string> changed_during_query_;
  std::map<std::string, std::int64_t> wedged_;  // Curve25519 key -> when recovery was last started
  std::set<std::string> wedged_pending_;        // Curve25519 keys waiting for a fresh session

  std::map<std::string, OutgoingRequest> in_flight_;
  std::map<std::string, std::string> room_key_requests_;  // request id -> room id
  std::vector<OutgoingRequest> queued_;  // to-device messages made by the machine itself
  bool upload_in_flight_ = false;
  bool query_in_flight_ = false;
  bool wedged_claim_in_flight_ = false;
  std::vector<ReceivedRoomKey> received_room_keys_;
  IdentityUpdates identity_updates_;
  std::map<std::string, UserIdentity> identities_;
  std::optional<bool> own_device_verified_;
  std::set<std::string> user_queries_;  // in-flight queries for one user, outside the tracking
};

}  // namespace matrix::crypto
