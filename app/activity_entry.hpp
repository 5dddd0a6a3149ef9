#pragma once

// One background job as the activity monitor lists it: the engine's jobs and
// the application's own work share this record.

#include <cstdint>
#include <string>
#include <vector>

#include "app/ffi_vec.hpp"
#include "morvane_ffi/activity_entry.hpp"

namespace morvane {

enum class ActivityStatus : std::uint8_t { Idle = 0, Running = 1, Failed = 2 };

struct ActivityEntry {
  std::string name;
  std::string category;
  std::string kind;
  ActivityStatus status = ActivityStatus::Idle;
  std::uint64_t runs = 0;
  // Milliseconds since the Unix epoch; 0 for none.
  std::int64_t started_ms = 0;
  std::int64_t ended_ms = 0;
  // The error text of a failed job, otherwise its detail.
  std::string message;

  friend bool operator==(const ActivityEntry&, const ActivityEntry&) = default;
};

// Field for field; a status code other than 1 or 2 becomes Idle.
ActivityEntry from_ffi(const morvane_ffi::ActivityEntry& entry);

extern template std::vector<ActivityEntry> ffi_vec(const std::vector<morvane_ffi::ActivityEntry>&);

}  // namespace morvane
