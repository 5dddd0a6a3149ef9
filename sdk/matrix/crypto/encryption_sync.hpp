#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "matrix/api/api_client.hpp"
#include "matrix/core/result.hpp"
#include "matrix/crypto/olm_machine.hpp"
#include "matrix/crypto/verification/verification_machine.hpp"
#include "matrix/runtime/broadcast.hpp"
#include "matrix/runtime/channel.hpp"
#include "matrix/sync/sliding_sync.hpp"
#include "matrix/sync/sync_encryption.hpp"

namespace matrix::crypto {

// What one encryption sync round brought in.
struct EncryptionSyncRound {
  // To-device events after decryption (room keys are already stored).
  std::vector<DecryptedToDevice> to_device;
  bool connection_reset = false;
  // How sending the machine's requests went; a failure does not lose the
  // events above, and the failed requests are asked again next round.
  Status requests;
};

// What the client's settings demand of every room key share and decryption.
struct EncryptionPolicy {
  // The least strict recipients a share may use; a room's own settings can
  // only narrow it.
  RoomKeyRecipients room_key_recipients = RoomKeyRecipients::AllDevices;
  // Refuse events whose sending device we do not know, or whose published
  // keys differ from the ones the room key claims.
  bool require_known_sender_device = false;
};

// The network half of end-to-end encryption for one device: a sliding sync
// connection with only the to-device and e2ee extensions feeds the machine,
// and the requests the machine asks for are sent to their endpoints.
// The machine is touched by one caller at a time; every call here may run
// concurrently with the others. The machine and the ApiClient must outlive
// this object, and this object every call in progress.
class EncryptionSync final : public SyncEncryption {
 public:
  static constexpr const char* kDefaultConnId = "encryption";

  EncryptionSync(OlmMachine& machine, ApiClient& api, std::string conn_id = kDefaultConnId);
  EncryptionSync(const EncryptionSync&) = delete;
  EncryptionSync& operator=(const EncryptionSync&) = delete;

  void set_poll_timeout(std::chrono::milliseconds timeout) { sync_.set_poll_timeout(timeout); }
  void set_policy(EncryptionPolicy policy);
  EncryptionPolicy policy() const;
  SlidingSync& connection() { return sync_; }

  // One sync request; its to-device events, device list changes and key
  // counts go to the machine, then the machine's requests are sent.
  asio::awaitable<Result<EncryptionSyncRound>> sync_once();

  // The sync service's path: hands one answer's extensions to the machine and
  // answers every to-device event in arrival order, the encrypted ones
  // decrypted (those that fail are left out), plain ones as they came.
  std::vector<ToDeviceEvent> receive_sync_response(const SlidingSyncResponse& response) override;

  // Sends every request the machine has, until it asks for nothing more. A
  // request that fails is marked failed (the machine asks again later) and
  // the first failure is returned after the others were tried.
  asio::awaitable<Status> process_outgoing_requests() override;

  // Makes sure every device of `members` can read what is sent next: tracks
  // the users, refreshes their device lists, opens missing Olm sessions and
  // shares the room key. The policy's recipients apply when stricter than
  // the settings'.
  asio::awaitable<Status> prepare_room_for_sending(std::string room_id, std::vector<std::string> members,
                                                   RoomKeySettings settings);

  // Encrypts with the room's current key (prepare_room_for_sending first) and
  // sends it as m.room.encrypted; answers the event id.
  asio::awaitable<Result<std::string>> send_encrypted(std::string room_id, std::string event_type,
                                                      nlohmann::json content, std::string txn_id);

  // Decrypts a room event; the policy's sender trust applies.
  RoomDecryptResult decrypt(const std::string& room_id, const nlohmann::json& event);

  // Room keys as they arrive, one batch per sync answer that brought any.
  Broadcast<std::vector<ReceivedRoomKey>>::Receiver subscribe_room_keys() const { return room_keys_.subscribe(); }
  // Other users' devices as key queries learn them.
  Broadcast<IdentityUpdates>::Receiver subscribe_identity_updates() const { return identity_updates_.subscribe(); }

  // --- cross-signing identities (identities/encryption_sync_identities.cpp) ---
  // Asks the server for one user's keys now, whatever the tracking says, and
  // hands the answer to the machine.
  asio::awaitable<Status> query_user_keys(std::string user_id);
  Status pin_identity(const std::string& user_id);
  Status withdraw_verification(const std::string& user_id);
  // Told whether this device is verified once that is known, then on every
  // change; called with the machine locked, so it must only hand the value on.
  void set_own_verification_listener(std::function<void(bool)> listener);

  // --- verification (verification/encryption_sync_verification.cpp) ---
  // Interactive device verification; fed with every to-device verification
  // message, its answers sent with the machine's other requests.
  verification::VerificationMachine& verification() { return *verification_; }
  // Starts tracking `user_id`'s devices and fetches them when unknown.
  asio::awaitable<Status> refresh_devices_for_verification(std::string user_id);

  // Reads the machine under the same lock as every other access.
  template <typename F>
  auto with_machine(F&& f) {
    std::lock_guard lock(machine_mutex_);
    return f(static_cast<const OlmMachine&>(machine_));
  }

 private:
  // Sends one request and hands its answer (or failure) to the machine.
  asio::awaitable<Status> send_request_(OutgoingRequest request);
  // Tracks `users` and waits (bounded) until their device lists are current.
  asio::awaitable<Status> update_device_lists_(std::vector<std::string> users);
  std::vector<OutgoingRequest> take_outgoing_();
  std::vector<DecryptedToDevice> receive_(const SlidingSyncResponse& response);
  // Hands what the machine learnt to the subscribers; machine lock held.
  void publish_news_locked_();
  void publish_own_verification_locked_();
  std::unique_ptr<verification::VerificationMachine> make_verification_machine_();
  void feed_verification_(const std::vector<ToDeviceEvent>& events);
  asio::awaitable<Status> send_verification_messages_();

  OlmMachine& machine_;
  ApiClient& api_;
  SlidingSync sync_;
  std::mutex machine_mutex_;
  mutable std::mutex policy_mutex_;
  EncryptionPolicy policy_;
  // Holds one token; room preparations take turns so key shares do not interleave.
  Channel<bool> prepare_turn_;
  Broadcast<std::vector<ReceivedRoomKey>> room_keys_{64};
  Broadcast<IdentityUpdates> identity_updates_{64};
  std::function<void(bool)> own_verification_listener_;  // machine lock
  std::optional<bool> published_own_verification_;      // machine lock
  // Made last: its directory reads the machine under machine_mutex_.
  std::unique_ptr<verification::VerificationMachine> verification_ = make_verification_machine_();
};

// The endpoint path of a request (already encoded) and its method.
struct RequestRoute {
  std::string method;
  std::string path;
};
RequestRoute route_of(const OutgoingRequest& request);

// What the machine learns from the extensions of one sync answer.
SyncChanges sync_changes_from(const SlidingSyncExtensions& extensions);

// A decrypted to-device event as the sync's handlers take it.
ToDeviceEvent to_device_event_of(DecryptedToDevice decrypted);

}  // namespace matrix::crypto
