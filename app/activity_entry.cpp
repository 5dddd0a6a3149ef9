#include "app/activity_entry.hpp"

#include "app/ffi_vec_impl.hpp"

namespace morvane {

ActivityEntry from_ffi(const morvane_ffi::ActivityEntry& e) {
  ActivityStatus status = ActivityStatus::Idle;
  if (e.status == 1) status = ActivityStatus::Running;
  if (e.status == 2) status = ActivityStatus::Failed;
  return {e.name, e.category, e.kind, status, e.runs, e.started_ms, e.ended_ms, e.message};
}

template std::vector<ActivityEntry> ffi_vec(const std::vector<morvane_ffi::ActivityEntry>&);

}  // namespace morvane
