#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace matrix {

enum class RoomState { Joined, Invited, Knocked, Left, Banned };

struct RoomMember {
  std::string user_id;
  std::string membership;  // "join", "invite", "leave", "ban", "knock" or a custom word
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
};

// A point-in-time copy of what the sync told us about a room.
struct RoomInfo {
  std::string room_id;
  RoomState state = RoomState::Joined;
  std::optional<std::string> name;  // as the server computed it
  std::optional<bool> is_dm;
  std::optional<std::int64_t> joined_count;
  std::optional<std::int64_t> invited_count;
  std::optional<std::int64_t> notification_count;
  std::optional<std::int64_t> highlight_count;
  std::optional<std::int64_t> bump_stamp;
  std::optional<std::string> prev_batch;
};

// One room as the sync keeps it in memory: its summary, its current state
// events by (type, state key) and the members learnt from them. Handlers and
// jobs hold it through a shared pointer; every reader gets copies, so it is
// safe from any thread.
class Room {
 public:
  explicit Room(std::string room_id);
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  const std::string& room_id() const { return room_id_; }

  RoomInfo info() const;
  RoomState state() const;
  // The current state event of (type, state key), raw; none when unknown.
  std::optional<nlohmann::json> state_event(const std::string& type, const std::string& state_key) const;
  // Every current state event of `type`, by state key.
  std::map<std::string, nlohmann::json> state_events(const std::string& type) const;
  // A member known locally (from state synced so far); no network request.
  std::optional<RoomMember> member(const std::string& user_id) const;
  std::vector<RoomMember> joined_members() const;

  // --- written by the sync processing only ---
  void update_info(const std::function<void(RoomInfo&)>& change);
  // Stores a state event (room events without state_key are ignored).
  void apply_state_event(const nlohmann::json& event);
  // The server started the room over (initial answer after a reset).
  void clear_state();

 private:
  const std::string room_id_;
  mutable std::mutex mutex_;
  RoomInfo info_;
  std::map<std::pair<std::string, std::string>, nlohmann::json> state_;
  std::map<std::string, RoomMember> members_;
};

}  // namespace matrix
