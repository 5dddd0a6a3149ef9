#include "matrix/base/undecrypted_events.hpp"

#include <algorithm>

#include "matrix/core/json_fields.hpp"

namespace matrix {

bool UndecryptedEvents::awaits_room_key(crypto::DecryptionFailureCause cause) {
  using Cause = crypto::DecryptionFailureCause;
  // A forwarded key or a backup can still bring what the sender did not share
  // with this device, or an earlier index of the session.
  return cause == Cause::MissingRoomKey || cause == Cause::SentBeforeDeviceExisted ||
         cause == Cause::UnknownMessageIndex;
}

void UndecryptedEvents::add(const std::string& room_id, const std::string& session_id, nlohmann::json event) {
  auto event_id = json_fields::string_member(event, "event_id");
  if (!event_id || session_id.empty()) return;
  const bool held = std::any_of(events_.begin(), events_.end(), [&](const Entry& e) {
    return e.room_id == room_id && e.event_id == *event_id;
  });
  if (held) return;
  events_.push_back(Entry{room_id, session_id, std::move(*event_id), std::move(event)});
  if (events_.size() > kMaxEvents) events_.pop_front();
}

std::vector<nlohmann::json> UndecryptedEvents::take(const std::string& room_id, const std::string& session_id) {
  std::vector<nlohmann::json> out;
  std::erase_if(events_, [&](Entry& e) {
    if (e.room_id != room_id || e.session_id != session_id) return false;
    out.push_back(std::move(e.event));
    return true;
  });
  return out;
}

void UndecryptedEvents::forget(const std::string& room_id, const std::string& event_id) {
  std::erase_if(events_, [&](const Entry& e) { return e.room_id == room_id && e.event_id == event_id; });
}

}  // namespace matrix
