#pragma once

// The "sync-supervisor" job: starts the sync service and turns its states
// into reports for the application and the activity monitor.

#include <memory>
#include <string_view>

#include <asio/awaitable.hpp>

#include "client/send_handler.hpp"
#include "matrix/runtime/watch.hpp"
#include "matrix/sync/sync_service.hpp"

namespace morvane_sdk_ffi::client::sync {

inline constexpr std::string_view kSyncCategory = "Sync";
inline constexpr std::string_view kSupervisorJob = "sync-supervisor";

inline constexpr std::string_view kSyncInitCode = "sync_init";
inline constexpr std::string_view kSyncErrorCode = "sync_error";
inline constexpr std::string_view kSyncOfflineCode = "sync_offline";
inline constexpr std::string_view kSyncOfflineMessage = "Lost contact with server; retrying\u2026";
inline constexpr std::string_view kDetailRunning = "running";
inline constexpr std::string_view kDetailOffline = "offline, retrying";

// Reports `code` through the holder, under its mutex.
void report_error(SendHandler& handler, std::string_view code, std::string_view message);

// What the supervisor makes of each state of the service: registry entries
// of its job and reports through `handler`.
class SyncStateReports {
 public:
  void on_state(const matrix::SyncServiceState& state, SendHandler& handler);

 private:
  // True from the first offline report until the service runs again.
  bool offline_reported_ = false;
};

// Runs until `stop` turns true or closes. Never restarts the service: in
// offline mode the service reconnects by itself, and after an error the
// application decides. One "sync_offline" per offline spell, one
// "sync_error" per entry into the error state.
asio::awaitable<void> supervise_sync(std::shared_ptr<matrix::SyncService> service, matrix::Watch<bool>::Receiver stop,
                                     std::shared_ptr<SendHandler> handler);

}  // namespace morvane_sdk_ffi::client::sync
