// The engine object's in-flight counter and its view of the background-job
// registry, and their forwarding from the application's interface.

#include <vector>

#include "client/activity/registry.hpp"
#include "client/client_ffi.hpp"
#include "client/ffi_fault.hpp"

namespace morvane_sdk_ffi::client {

std::uint32_t ClientFfi::in_flight_count() const { return in_flight_->load(); }

InFlightCtx ClientFfi::in_flight_ctx() const {
  std::lock_guard lock(state_mutex_);
  return InFlightCtx(in_flight_, handler_slot_);
}

InFlightGuard ClientFfi::in_flight_guard(std::string_view label) const { return in_flight_ctx().guard(label); }

std::vector<morvane_ffi::ActivityEntry> ClientFfi::activity_snapshot() const {
  // The registry is the process's, not this object's.
  auto jobs = activity::snapshot();
  std::vector<morvane_ffi::ActivityEntry> out;
  out.reserve(jobs.size());
  for (auto& j : jobs) {
    out.push_back({std::move(j.name), std::move(j.category), std::move(j.kind), j.status, j.runs, j.started_ms,
                   j.ended_ms, std::move(j.message)});
  }
  return out;
}

}  // namespace morvane_sdk_ffi::client

namespace morvane_ffi {
namespace {

using Engine = morvane_sdk_ffi::client::ClientFfi;
const Engine& engine(const ClientFfi& client) { return static_cast<const Engine&>(client); }

}  // namespace

std::vector<ActivityEntry> ClientFfi::activity_snapshot() const noexcept {
  return morvane_sdk_ffi::client::guard_ffi("activity_snapshot", [&] { return engine(*this).activity_snapshot(); });
}

std::uint32_t ClientFfi::in_flight_count() const noexcept {
  return morvane_sdk_ffi::client::guard_ffi("in_flight_count", [&] { return engine(*this).in_flight_count(); });
}

}  // namespace morvane_ffi
