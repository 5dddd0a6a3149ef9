#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/base/event_handlers.hpp"
#include "matrix/base/room.hpp"
#include "matrix/base/room_updates.hpp"
#include "matrix/base/undecrypted_events.hpp"
#include "matrix/core/result.hpp"
#include "matrix/crypto/decryption_info.hpp"
#include "matrix/runtime/broadcast.hpp"
#include "matrix/runtime/watch.hpp"
#include "matrix/sync/sliding_sync_types.hpp"

namespace matrix {

// The client's in-memory view of its account, fed by sync answers: rooms,
// global account data and the ignored users, with the event handlers and the
// change streams. It does no network I/O. Processing calls take turns, so
// handlers see one answer at a time.
class BaseClient {
 public:
  // Queued room notices per receiver before it is told it lagged.
  static constexpr std::size_t kUpdateCapacity = 1024;

  BaseClient();
  BaseClient(const BaseClient&) = delete;
  BaseClient& operator=(const BaseClient&) = delete;

  EventHandlerRegistry& event_handlers() { return *handlers_; }
  const std::shared_ptr<EventHandlerRegistry>& event_handlers_ptr() const { return handlers_; }

  std::shared_ptr<Room> get_room(const std::string& room_id) const;
  std::vector<std::shared_ptr<Room>> rooms() const;
  // Rooms the user is joined to, in the order the sync first named them.
  std::vector<std::shared_ptr<Room>> joined_rooms() const;
  // Rooms we are invited to / have knocked on, in the order the sync first named them.
  std::vector<std::shared_ptr<Room>> invited_rooms() const;
  std::vector<std::shared_ptr<Room>> knocked_rooms() const;
  std::vector<std::shared_ptr<Room>> rooms_in_state(RoomState state) const;

  // Global account data content by type (m.direct, m.ignored_user_list, ...).
  std::optional<nlohmann::json> account_data(const std::string& type) const;
  // The same as a store query: an Error for a store failure, nullopt when absent.
  Result<std::optional<nlohmann::json>> get_account_data(const std::string& type) const;
  std::vector<std::string> ignored_users() const { return ignored_users_.get(); }

  // Room-info change notices. A receiver that falls more than kUpdateCapacity
  // notices behind gets a BroadcastLagged item: notices were lost, so every
  // room may have changed.
  using RoomInfoUpdateReceiver = Broadcast<RoomInfoNotableUpdate>::Receiver;
  RoomInfoUpdateReceiver subscribe_room_info_updates() const { return room_info_.subscribe(); }
  Broadcast<RoomEventCacheUpdate>::Receiver subscribe_event_cache_updates() const { return cache_updates_.subscribe(); }
  // The whole list after each change of m.ignored_user_list.
  Watch<std::vector<std::string>>::Receiver subscribe_ignored_users() const { return ignored_users_.subscribe(); }

  // --- sync input ---
  // To-device events, already decrypted where they came encrypted. They come
  // first: the answer that carried them is acknowledged only after this.
  // A room key among them (Olm-encrypted m.room_key or m.forwarded_room_key)
  // has the room's events that waited for it decrypted and handed on.
  void process_to_device(const std::vector<ToDeviceEvent>& events);
  // Everything else of one sliding sync answer: rooms, account data,
  // typing, receipts. `reset`: the connection started over.
  void process_response(const SlidingSyncResponse& response, bool reset, const std::string& own_user_id);

  // The to-device position reached by the last processed answer, so a new
  // connection (the main sync after the encryption-only one) goes on from it.
  std::optional<std::string> to_device_since() const;
  void set_to_device_since(std::string since);

  // Decrypts an "m.room.encrypted" timeline event. Called once per event;
  // the decrypted event feeds the summaries (latest event, unread counts) and
  // goes to the handlers of its decrypted type. One that fails goes to the
  // "m.room.encrypted" handlers with its failure, and, when only its room key
  // was missing, is decrypted again once the key arrives.
  using RoomEventDecryption = std::variant<crypto::DecryptedRoomEvent, crypto::DecryptionFailure>;
  using RoomEventDecryptor =
      std::function<RoomEventDecryption(const std::string& room_id, const nlohmann::json& event)>;
  void set_room_event_decryptor(RoomEventDecryptor decryptor);
  // A room key came in some other way than the sync (key import, backup):
  // the room's events of that session that waited for it are decrypted and
  // handed on as if they had just arrived. Not from inside a handler.
  void retry_decryption(const std::string& room_id, const std::string& session_id);

  // --- send queue input: local echoes as the room's latest event ---
  // Each emits a kRoomUpdateLatestEvent notice when the latest event changed;
  // an unknown room is ignored.
  void set_local_latest_event(const std::string& room_id, LocalLatestEvent echo);
  void remove_local_latest_event(const std::string& room_id, const std::string& transaction_id);

  // Ends the change streams (when the client goes away).
  void close_streams();

 private:
  std::shared_ptr<Room> room_locked_(const std::string& room_id, const std::string& own_user_id = {});
  void process_account_data_(const AccountDataExtension& extension);
  // New m.push_rules content: every room judges its unread counts by it.
  void apply_push_rules_(const nlohmann::json& content);
  void process_room_account_data_(const AccountDataExtension& extension);
  void process_receipts_(const EphemeralExtension& receipts, const std::string& own_user_id);
  void apply_direct_targets_();
  std::vector<std::string> direct_targets_locked_(const std::string& room_id) const;
  void notify_(const std::string& room_id, std::uint32_t reasons);
  void process_room_(const std::string& room_id, const SlidingSyncRoom& room, bool reset,
                     const std::string& own_user_id);
  // Reads a timeline event for the handlers, decrypted when it came encrypted
  // and can be; one that waits for its room key is kept for later.
  std::optional<RoomTimelineEvent> receive_timeline_event_(const std::string& room_id,
                                                           const std::shared_ptr<Room>& room,
                                                           const nlohmann::json& raw);
  RoomEventDecryption decrypt_(const std::string& room_id, const nlohmann::json& raw);
  void dispatch_timeline_event_(const RoomTimelineEvent& event, const std::string& own_user_id);
  void retry_decryption_turn_(const std::string& room_id, const std::string& session_id);

  std::shared_ptr<EventHandlerRegistry> handlers_;
  RoomEventDecryptor decryptor_;  // set before the sync starts; read under processing_mutex_
  UndecryptedEvents undecrypted_;  // under processing_mutex_
  // Held across one processing call; handlers never take it.
  std::mutex processing_mutex_;

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Room>> rooms_;
  std::vector<std::string> room_order_;
  std::map<std::string, nlohmann::json> account_data_;
  std::optional<std::string> to_device_since_;

  Broadcast<RoomInfoNotableUpdate> room_info_{kUpdateCapacity};
  Broadcast<RoomEventCacheUpdate> cache_updates_{kUpdateCapacity};
  Watch<std::vector<std::string>> ignored_users_;
  std::shared_ptr<const PushRuleSet> push_rules_;  // none until the account's arrive
};

// m.ignored_user_list content to its user ids, sorted.
std::vector<std::string> ignored_users_from(const nlohmann::json& content);

}  // namespace matrix
