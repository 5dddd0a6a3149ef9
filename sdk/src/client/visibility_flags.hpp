#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace morvane_sdk_ffi::client::timeline_convert {

// The four switches read once, one byte each (1 on, 0 off), in the order of
// VisibilityFlags.
struct VisibilitySnapshot {
  std::uint8_t membership = 0;
  std::uint8_t redacted = 0;
  std::uint8_t unhandled = 0;
  std::uint8_t state = 0;

  friend bool operator==(const VisibilitySnapshot&, const VisibilitySnapshot&) = default;
};
static_assert(sizeof(VisibilitySnapshot) == 4);

// Shared handles on the engine object's timeline switches: a change made
// through the engine object later is seen by every holder.
struct VisibilityFlags {
  std::shared_ptr<std::atomic<bool>> show_membership_events;
  std::shared_ptr<std::atomic<bool>> show_redacted_events;
  std::shared_ptr<std::atomic<bool>> show_unhandled_events;
  std::shared_ptr<std::atomic<bool>> show_state_events;

  // Each switch read once, without a lock; a switch left unset reads as off.
  VisibilitySnapshot snapshot() const {
    const auto read = [](const std::shared_ptr<std::atomic<bool>>& flag) -> std::uint8_t {
      return flag && flag->load() ? 1 : 0;
    };
    return {read(show_membership_events), read(show_redacted_events), read(show_unhandled_events),
            read(show_state_events)};
  }
};

}  // namespace morvane_sdk_ffi::client::timeline_convert
