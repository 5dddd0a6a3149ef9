#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/base/event_handlers.hpp"
#include "matrix/base/room.hpp"
#include "matrix/base/room_updates.hpp"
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

  std::optional<nlohmann::json> account_data(const std::string& type) const;
  std::vector<std::string> ignored_users() const { return ignored_users_.get(); }

  Broadcast<RoomInfoNotableUpdate>::Receiver subscribe_room_info_updates() const { return room_info_.subscribe(); }
  Broadcast<RoomEventCacheUpdate>::Receiver subscribe_event_cache_updates() const { return cache_updates_.subscribe(); }
  // The whole list after each change of m.ignored_user_list.
  Watch<std::vector<std::string>>::Receiver subscribe_ignored_users() const { return ignored_users_.subscribe(); }

  // --- sync input ---
  // To-device events, already decrypted where they came encrypted. They come
  // first: the answer that carried them is acknowledged only after this.
  void process_to_device(const std::vector<ToDeviceEvent>& events);
  // Everything else of one sliding sync answer: rooms, account data,
  // typing, receipts. `reset`: the connection started over.
  void process_response(const SlidingSyncResponse& response, bool reset, const std::string& own_user_id);

  // The to-device position reached by the last processed answer, so a new
  // connection (the main sync after the encryption-only one) goes on from it.
  std::optional<std::string> to_device_since() const;
  void set_to_device_since(std::string since);

  // Ends the change streams (when the client goes away).
  void close_streams();

 private:
  std::shared_ptr<Room> room_locked_(const std::string& room_id);
  void process_account_data_(const AccountDataExtension& extension);
  void process_room_(const std::string& room_id, const SlidingSyncRoom& room, bool reset,
                     const std::string& own_user_id);

  std::shared_ptr<EventHandlerRegistry> handlers_;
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
};

// m.ignored_user_list content to its user ids, sorted.
std::vector<std::string> ignored_users_from(const nlohmann::json& content);

}  // namespace matrix
