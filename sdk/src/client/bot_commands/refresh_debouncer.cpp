#include "client/bot_commands/refresh_debouncer.hpp"

#include <algorithm>

namespace morvane_sdk_ffi::bot_commands {

void RefreshDebouncer::note(const std::string& room_id, Clock::time_point now) {
  pending_.insert_or_assign(room_id, now + delay_);
}

std::optional<RefreshDebouncer::Clock::time_point> RefreshDebouncer::next_deadline() const {
  if (pending_.empty()) return std::nullopt;
  auto earliest = std::min_element(pending_.begin(), pending_.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
  return earliest->second;
}

std::vector<std::string> RefreshDebouncer::take_due(Clock::time_point now) {
  std::vector<std::string> due;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second <= now) {
      due.push_back(it->first);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  return due;
}

}  // namespace morvane_sdk_ffi::bot_commands
