#pragma once

// The pending bot-command refreshes: a trailing debounce per room, so a burst
// of state events for one room costs one refresh after the room went quiet.
// Plain data on an explicit clock; owned by one task, no lock.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvane_sdk_ffi::bot_commands {

class RefreshDebouncer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RefreshDebouncer(Clock::duration delay) : delay_(delay) {}

  // The room becomes due `delay` after `now`, replacing an earlier deadline.
  void note(const std::string& room_id, Clock::time_point now);
  // The earliest deadline; none when no room is pending.
  std::optional<Clock::time_point> next_deadline() const;
  // Removes and returns every room whose deadline is at or before `now`.
  std::vector<std::string> take_due(Clock::time_point now);

  bool empty() const { return pending_.empty(); }

 private:
  std::map<std::string, Clock::time_point> pending_;
  Clock::duration delay_;
};

}  // namespace morvane_sdk_ffi::bot_commands
