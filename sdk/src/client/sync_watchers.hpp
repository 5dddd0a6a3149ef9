#pragma once

// The sync jobs that each watch one piece of state and report it to the
// application: the session, the own profile, key backup, recovery, received
// room keys, the room-list service, this device's verification and other
// users' identities. (The presence poller is in presence_poll.hpp.)

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "client/send_handler.hpp"
#include "matrix/client/client.hpp"
#include "matrix/client/encryption_states.hpp"
#include "matrix/client/own_profile.hpp"
#include "matrix/runtime/watch.hpp"
#include "matrix/sync/sync_service.hpp"

namespace morvane_sdk_ffi::client::sync {

inline constexpr std::string_view kSessionWatcherJob = "session-watcher";
inline constexpr std::string_view kOwnProfileWatcherJob = "own-profile-watcher";
inline constexpr std::string_view kRecoveryStateWatcherJob = "recovery-state-watcher";
inline constexpr std::string_view kBackupStateWatcherJob = "backup-state-watcher";
inline constexpr std::string_view kImportedKeysWatcherJob = "imported-keys-watcher";
inline constexpr std::string_view kRoomListStateWatcherJob = "room-list-state-watcher";
inline constexpr std::string_view kVerificationStateWatcherJob = "verification-state-watcher";
inline constexpr std::string_view kUserIdentityWatcherJob = "user-identity-watcher";

inline constexpr std::string_view kSyncAuthErrorCode = "sync_auth_error";
inline constexpr std::string_view kSyncAuthErrorMessage = "Session token is no longer valid; please log in again.";

// Kept by the engine object across syncs; the watchers never reset them.
struct BackupCells {
  // The latest backup code; written only by the backup-state watcher.
  std::atomic<std::uint8_t> backup_state{0};
  // Room keys received so far; raised only by the imported-keys watcher.
  std::atomic<std::uint64_t> imported_keys{0};
};

// Codes the application receives.
std::uint8_t backup_code(matrix::BackupState state);
std::uint8_t recovery_code(matrix::RecoveryState state);
std::uint8_t room_list_state_code(matrix::RoomListServiceState state);

// "session-watcher": refreshed tokens go to the application as the session
// envelope; a refused token sets `stop_sender` true and reports
// "sync_auth_error". Ends then, or when the client's notifications end.
asio::awaitable<void> watch_session_changes(std::shared_ptr<SendHandler> handler,
                                            std::shared_ptr<matrix::Client> client, matrix::Watch<bool> stop_sender);

// What the own-profile watcher makes of each profile: the first is only
// remembered, an unchanged one is ignored, any other change is reported.
class OwnProfileReports {
 public:
  void on_profile(const matrix::ProfileFields& profile, SendHandler& handler);

 private:
  std::optional<std::string> last_;
};

// "own-profile-watcher".
asio::awaitable<void> watch_own_profile(std::shared_ptr<SendHandler> handler, std::shared_ptr<matrix::Client> client,
                                        matrix::Watch<bool>::Receiver stop);
// "recovery-state-watcher": each recovery state, after the backup progress.
asio::awaitable<void> watch_recovery_state(std::shared_ptr<SendHandler> handler,
                                           std::shared_ptr<matrix::Client> client,
                                           std::shared_ptr<BackupCells> cells, matrix::Watch<bool>::Receiver stop);
// "backup-state-watcher": each key-backup state as backup progress.
asio::awaitable<void> watch_backup_state(std::shared_ptr<SendHandler> handler, std::shared_ptr<matrix::Client> client,
                                         std::shared_ptr<BackupCells> cells, matrix::Watch<bool>::Receiver stop);
// "imported-keys-watcher": the running count of received room keys.
asio::awaitable<void> watch_imported_keys(std::shared_ptr<SendHandler> handler,
                                          std::shared_ptr<matrix::Client> client,
                                          std::shared_ptr<BackupCells> cells, matrix::Watch<bool>::Receiver stop);
// "room-list-state-watcher".
asio::awaitable<void> watch_room_list_state(std::shared_ptr<SendHandler> handler,
                                            std::shared_ptr<matrix::SyncService> service,
                                            matrix::Watch<bool>::Receiver stop);
// "verification-state-watcher".
asio::awaitable<void> watch_verification_state(std::shared_ptr<SendHandler> handler,
                                               std::shared_ptr<matrix::Client> client,
                                               matrix::Watch<bool>::Receiver stop);
// "user-identity-watcher": users whose identity changed, in ascending order.
asio::awaitable<void> watch_user_identities(std::shared_ptr<SendHandler> handler,
                                            std::shared_ptr<matrix::Client> client,
                                            matrix::Watch<bool>::Receiver stop);

}  // namespace morvane_sdk_ffi::client::sync
