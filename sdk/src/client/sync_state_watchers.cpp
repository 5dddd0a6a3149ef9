#include <utility>

#include "client/sync_watch_loop.hpp"
#include "client/sync_watchers.hpp"

namespace morvane_sdk_ffi::client::sync {

std::uint8_t backup_code(matrix::BackupState state) {
  using S = matrix::BackupState;
  switch (state) {
    case S::Unknown: return 0;
    case S::Disabling: return 1;
    case S::Enabled: return 2;
    case S::Enabling:
    case S::Resuming:
    case S::Downloading: return 3;
    case S::Creating: return 4;
  }
  return 0;
}

std::uint8_t recovery_code(matrix::RecoveryState state) {
  using S = matrix::RecoveryState;
  switch (state) {
    case S::Unknown: return 0;
    case S::Disabled: return 1;
    case S::Enabled: return 2;
    case S::Incomplete: return 3;
  }
  return 0;
}

std::uint8_t room_list_state_code(matrix::RoomListServiceState state) { return static_cast<std::uint8_t>(state); }

namespace {

morvane_ffi::BackupProgress progress_of(std::uint8_t code, std::uint64_t keys) { return {code, keys, 0}; }

void report_backup(SendHandler& handler, const BackupCells& cells) {
  const auto progress = progress_of(cells.backup_state.load(), cells.imported_keys.load());
  std::lock_guard lock(handler.mutex);
  if (handler.bridge) handler.bridge->on_backup_progress(progress);
}

void report_room_list_state(SendHandler& handler, matrix::RoomListServiceState state) {
  std::lock_guard lock(handler.mutex);
  if (handler.bridge) handler.bridge->on_room_list_state(room_list_state_code(state));
}

void report_verification(SendHandler& handler, matrix::VerificationState state) {
  std::lock_guard lock(handler.mutex);
  if (handler.bridge) handler.bridge->on_verification_state_changed(state == matrix::VerificationState::Verified);
}

}  // namespace

asio::awaitable<void> watch_recovery_state(std::shared_ptr<SendHandler> handler,
                                           std::shared_ptr<matrix::Client> client,
                                           std::shared_ptr<BackupCells> cells, matrix::Watch<bool>::Receiver stop) {
  auto states = client->encryption_states().recovery().subscribe();
  // The first item is the current value.
  std::optional<matrix::RecoveryState> next = states.borrow();
  bool open = true;
  while (next) {
    const auto progress = progress_of(cells->backup_state.load(), cells->imported_keys.load());
    {
      // One lock for both, so no other report comes between them.
      std::lock_guard lock(handler->mutex);
      if (handler->bridge) {
        handler->bridge->on_backup_progress(progress);
        handler->bridge->on_recovery_state_changed(recovery_code(*next));
      }
    }
    next = co_await next_or_stop<matrix::RecoveryState>(stop, open, [&] { return states.changed(); });
  }
}

asio::awaitable<void> watch_backup_state(std::shared_ptr<SendHandler> handler, std::shared_ptr<matrix::Client> client,
                                         std::shared_ptr<BackupCells> cells, matrix::Watch<bool>::Receiver stop) {
  auto& watch = client->encryption_states().backup();
  auto states = watch.subscribe();
  // A state stream starts with the state current when it was opened; the
  // application therefore hears the starting state twice.
  std::optional<matrix::BackupState> next = states.borrow();
  cells->backup_state.store(backup_code(watch.get()));
  report_backup(*handler, *cells);
  bool open = true;
  while (next) {
    cells->backup_state.store(backup_code(*next));
    report_backup(*handler, *cells);
    next = co_await next_or_stop<matrix::BackupState>(stop, open, [&] { return states.changed(); });
  }
}

asio::awaitable<void> watch_room_list_state(std::shared_ptr<SendHandler> handler,
                                            std::shared_ptr<matrix::SyncService> service,
                                            matrix::Watch<bool>::Receiver stop) {
  auto& room_list = service->room_list_service();
  auto states = room_list.subscribe_state();
  std::optional<matrix::RoomListServiceState> next = room_list.state();
  bool open = true;
  while (next) {
    report_room_list_state(*handler, *next);
    next = co_await next_or_stop<matrix::RoomListServiceState>(stop, open, [&] { return states.changed(); });
  }
}

asio::awaitable<void> watch_verification_state(std::shared_ptr<SendHandler> handler,
                                               std::shared_ptr<matrix::Client> client,
                                               matrix::Watch<bool>::Receiver stop) {
  auto states = client->encryption_states().verification().subscribe();
  std::optional<matrix::VerificationState> next = states.borrow();
  bool open = true;
  while (next) {
    report_verification(*handler, *next);
    next = co_await next_or_stop<matrix::VerificationState>(stop, open, [&] { return states.changed(); });
  }
}

}  // namespace morvane_sdk_ffi::client::sync
