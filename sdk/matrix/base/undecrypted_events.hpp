#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/crypto/decryption_info.hpp"

namespace matrix {

// Timeline events that could not be decrypted because their room key had not
// arrived, kept so they can be decrypted once it does. Bounded: the oldest
// go first. Not thread-safe; the sync processing owns it.
class UndecryptedEvents {
 public:
  static constexpr std::size_t kMaxEvents = 1000;

  // Whether a failure of this kind may be cured by a room key arriving later.
  static bool awaits_room_key(crypto::DecryptionFailureCause cause);

  // Keeps `event` (as the server sent it) until its key arrives. An event
  // already kept is not kept twice.
  void add(const std::string& room_id, const std::string& session_id, nlohmann::json event);
  // Removes and answers the room's events of `session_id`, oldest first.
  std::vector<nlohmann::json> take(const std::string& room_id, const std::string& session_id);
  // Forgets one event, e.g. because it was redacted.
  void forget(const std::string& room_id, const std::string& event_id);

  std::size_t size() const { return events_.size(); }

 private:
  struct Entry {
    std::string room_id;
    std::string session_id;
    std::string event_id;
    nlohmann::json event;
  };
  std::deque<Entry> events_;  // oldest first
};

}  // namespace matrix
