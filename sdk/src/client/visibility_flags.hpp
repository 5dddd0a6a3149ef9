#pragma once

#include <atomic>
#include <memory>

namespace morvane_sdk_ffi::client::timeline_convert {

// Shared handles on the engine object's timeline switches: a change made
// through the engine object later is seen by every holder.
struct VisibilityFlags {
  std::shared_ptr<std::atomic<bool>> show_membership_events;
  std::shared_ptr<std::atomic<bool>> show_redacted_events;
  std::shared_ptr<std::atomic<bool>> show_unhandled_events;
  std::shared_ptr<std::atomic<bool>> show_state_events;
};

}  // namespace morvane_sdk_ffi::client::timeline_convert
