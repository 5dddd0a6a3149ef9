#include "client/sync_start.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include "client/activity/track.hpp"
#include "client/bot_commands/refresh_job.hpp"
#include "client/client_ffi.hpp"
#include "client/logging.hpp"
#include "client/notifications/emit_notification.hpp"
#include "client/presence_poll.hpp"
#include "client/room_list/room_list_job.hpp"
#include "client/rtc/call_cells.hpp"
#include "client/rtc/members.hpp"
#include "client/rtc/sticky.hpp"
#include "client/sync_supervisor.hpp"
#include "client/wall_clock.hpp"
#include "matrix/core/log.hpp"
#include "matrix/runtime/time.hpp"

namespace morvane_sdk_ffi::client {

namespace {

// Every sync job runs as a "Sync" loop of the job registry; its handle goes
// into the job list at once, so a stop right after finds it.
void spawn_sync_job(matrix::Runtime& runtime, sync::SyncSlots& slots, std::string_view name,
                    asio::awaitable<void> task) {
  auto handle = runtime.spawn(activity::track(name, sync::kSyncCategory, activity::JobKind::Loop, std::move(task)));
  std::lock_guard lock(slots.mutex);
  slots.jobs.push_back(std::move(handle));
}

}  // namespace

namespace sync {

asio::awaitable<void> refresh_calls_on_ignore_list(std::shared_ptr<matrix::Client> client,
                                                   matrix::Channel<std::string> room_list_refresh) {
  auto lists = client->base().subscribe_ignored_users();
  for (;;) {
    // Only the change matters: the call summaries read the list themselves.
    auto next = co_await lists.changed();
    if (!next) break;
    for (const auto& room : client->joined_rooms()) {
      if (!room) continue;
      bool active = !rtc::sticky::live_entries(*room).empty();
      if (!active)
        active = !rtc::members::read_call_members(*room, std::nullopt, rtc::members::SenderCheckMode::Lenient,
                                                  rtc::sticky::now_ms())
                      .empty();
      if (active) (void)room_list_refresh.send(room->room_id());
    }
  }
}

}  // namespace sync

void ClientFfi::add_handler_registration(matrix::EventHandlerHandle handle) {
  std::lock_guard lock(registrations_mutex_);
  handler_registrations_.push_back(std::move(handle));
}

void ClientFfi::start_sync(std::unique_ptr<morvane_ffi::EventHandlerBridge> sink) {
  auto c = client();
  if (!c) return;  // `sink` is destroyed on return
  // The main sync carries the encryption traffic from here on.
  stop_encryption_sync();
  // Handlers still registered here are the pre-sync's verification handlers
  // (an earlier sync was stopped, which removed its own). They report to the
  // holder this call replaces, so they are registered again below; nothing
  // is synced in between.
  for (const auto& handle : take_handler_registrations()) handle.remove();

  // A fresh stop signal; replacing the old one closes it, which ends
  // whatever still watched it.
  auto stop = open_shutdown_signal();
  attach_event_handler(std::move(sink));
  auto holder = handler_slot();
  if (!holder) return;
  auto& slots = *sync_slots_;
  if (auto sender = shutdown_signal())
    spawn_sync_job(runtime(), slots, sync::kSessionWatcherJob, sync::watch_session_changes(holder, c, *sender));

  const auto sync_start_ms = static_cast<std::uint64_t>(now_unix_ms());
  const auto session = c->session();
  std::optional<std::string> own_user_id;
  if (session) own_user_id = session->user_id;
  sync::NotificationEmitter emit;
  {
    std::lock_guard lock(slots.mutex);
    emit = slots.notification_emitter;
  }
  if (!emit) emit = media::notification_emitter(runtime(), c);
  for (auto& handle : sync::register_notification_handlers(*c, holder, sync_start_ms, std::move(emit)))
    add_handler_registration(std::move(handle));
  add_handler_registration(sync::register_typing_handler(*c, holder, own_user_id));

  spawn_sync_job(runtime(), slots, sync::kPresencePollerJob,
                 sync::watch_presence(holder, c, stop, presence_polling_enabled_, dm_counterparts_,
                                      presence_forbidden_, app_cache_db_));

  matrix::SyncServiceOptions options;
  // Lost contact shows as Offline and the service reconnects by itself.
  options.offline_mode = true;
  auto built = matrix::SyncService::build(c, options);
  if (!built.ok()) {
    sync::report_error(*holder, sync::kSyncInitCode, built.error().full_text());
    return;
  }
  auto service = std::move(*built);
  matrix::Channel<std::string> room_list_refresh;
  std::shared_ptr<sync::BackupCells> backup_cells;
  {
    std::lock_guard lock(slots.mutex);
    slots.service = service;
    slots.room_list_refresh = room_list_refresh;
    backup_cells = slots.backup_cells;
  }
  spawn_sync_job(runtime(), slots, sync::kOwnProfileWatcherJob, sync::watch_own_profile(holder, c, stop));

  // The engine's own stores belong to an account; without a user id there is
  // none to open.
  if (own_user_id) open_local_stores();

  spawn_sync_job(runtime(), slots, sync::kIgnoreListCallRefreshJob,
                 sync::refresh_calls_on_ignore_list(c, room_list_refresh));
  for (auto& handle : sync::register_call_member_handlers(*c, room_list_refresh))
    add_handler_registration(std::move(handle));
  {
    // Description events and membership changes of known bots queue their
    // room for the bot-command refresh.
    matrix::Channel<std::string> bot_command_refresh;
    for (auto& handle : bot_commands::register_refresh_handlers(*c, bot_command_refresh, bot_command_cache_))
      add_handler_registration(std::move(handle));
    bot_commands::RefreshJobInputs inputs{.stop = stop,
                                          .ctx = in_flight_ctx(),
                                          .holder = holder,
                                          .queue = bot_command_refresh,
                                          .cache = bot_command_cache_,
                                          .active_rooms = slots.active_rooms,
                                          .state_cache = room_state_cache_,
                                          .client = c};
    spawn_sync_job(runtime(), slots, bot_commands::kRefreshJob, bot_commands::run_refresh_job(std::move(inputs)));
  }
  spawn_sync_job(runtime(), slots, room_list::kRoomListJob,
                 room_list::room_list_job(room_list::room_list_job_inputs(
                     c, holder, dm_counterparts_, backfill_previews_, app_cache_db_, stop, room_list_refresh,
                     slots.image_pack_refresh)));

  spawn_sync_job(runtime(), slots, sync::kRecoveryStateWatcherJob,
                 sync::watch_recovery_state(holder, c, backup_cells, stop));
  spawn_sync_job(runtime(), slots, sync::kBackupStateWatcherJob,
                 sync::watch_backup_state(holder, c, backup_cells, stop));
  spawn_sync_job(runtime(), slots, sync::kImportedKeysWatcherJob,
                 sync::watch_imported_keys(holder, c, backup_cells, stop));
  spawn_sync_job(runtime(), slots, sync::kRoomListStateWatcherJob, sync::watch_room_list_state(holder, service, stop));
  spawn_sync_job(runtime(), slots, sync::kVerificationStateWatcherJob,
                 sync::watch_verification_state(holder, c, stop));
  spawn_sync_job(runtime(), slots, sync::kUserIdentityWatcherJob, sync::watch_user_identities(holder, c, stop));

  register_verification_request_handler(c, holder);
  add_handler_registration(sync::register_image_pack_handler(*c, slots.image_pack_refresh));

  // Calls: the account's call-event sink, then the handlers that turn rings
  // and call memberships into invitations, then their watcher.
  rtc::register_sync_sink(*call_cells_, own_user_id.value_or(""), holder);
  for (auto& handle : rtc::register_call_handlers(c)) add_handler_registration(std::move(handle));
  spawn_sync_job(runtime(), slots, rtc::sticky::kInviteWatcherJob, rtc::sticky::watch_invites(c));

  spawn_sync_job(runtime(), slots, sync::kSupervisorJob, sync::supervise_sync(service, stop, holder));
}

}  // namespace morvane_sdk_ffi::client
