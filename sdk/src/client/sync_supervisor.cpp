#include "client/sync_supervisor.hpp"

#include <optional>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>

#include "client/activity/registry.hpp"

namespace morvane_sdk_ffi::client::sync {

using namespace asio::experimental::awaitable_operators;
using Kind = matrix::SyncServiceState::Kind;

void report_error(SendHandler& handler, std::string_view code, std::string_view message) {
  std::lock_guard lock(handler.mutex);
  if (handler.bridge) handler.bridge->on_error(code, message, false);
}

void SyncStateReports::on_state(const matrix::SyncServiceState& state, SendHandler& handler) {
  // The registry is updated before the application hears of it.
  switch (state.kind) {
    case Kind::Running:
      offline_reported_ = false;
      activity::set_error(kSupervisorJob, std::nullopt);
      activity::set_detail(kSupervisorJob, kDetailRunning);
      break;
    case Kind::Error:
      activity::set_error(kSupervisorJob, state.error);
      report_error(handler, kSyncErrorCode, state.error);
      break;
    case Kind::Offline:
      if (offline_reported_) break;
      offline_reported_ = true;
      activity::set_detail(kSupervisorJob, kDetailOffline);
      report_error(handler, kSyncOfflineCode, kSyncOfflineMessage);
      break;
    case Kind::Idle:
    case Kind::Terminated:
      break;
  }
}

asio::awaitable<void> supervise_sync(std::shared_ptr<matrix::SyncService> service, matrix::Watch<bool>::Receiver stop,
                                     std::shared_ptr<SendHandler> handler) {
  // Subscribed before the start: the stream shows changes only, and the
  // first Running may come before start() returns.
  auto states = service->subscribe_state();
  co_await service->start();
  SyncStateReports reports;
  bool states_open = true;
  for (;;) {
    bool stop_changed = false;
    std::optional<bool> stop_value;
    std::optional<matrix::SyncServiceState> next;
    if (states_open) {
      auto outcome = co_await (stop.changed() || states.changed());
      if (outcome.index() == 0) {
        stop_changed = true;
        stop_value = std::get<0>(std::move(outcome));
      } else {
        next = std::get<1>(std::move(outcome));
        if (!next) states_open = false;
      }
    } else {
      stop_value = co_await stop.changed();
      stop_changed = true;
    }
    // A closed signal (no sender left) stops as true does.
    if (stop_changed && (!stop_value || *stop_value)) break;
    if (next) reports.on_state(*next, *handler);
  }
}

}  // namespace morvane_sdk_ffi::client::sync
