#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "client/account_state.hpp"
#include "client/app_cache_db.hpp"
#include "client/bot_commands/bot_command_cache.hpp"
#include "client/cancellable_wait.hpp"
#include "client/encryption_presync.hpp"
#include "client/history_export/export_registry.hpp"
#include "client/in_flight.hpp"
#include "client/media/fetched_cache.hpp"
#include "client/media/task_registries.hpp"
#include "client/probe_cells.hpp"
#include "client/rtc/call_cells.hpp"
#include "client/presence_poll.hpp"
#include "client/send_handler.hpp"
#include "client/search/search_db.hpp"
#include "client/sync_start.hpp"
#include "client/thread_read_db.hpp"
#include "client/verification_adoption.hpp"
#include "client/verification_flows.hpp"
#include "client/verification_sas_support.hpp"
#include "client/room_list/backfill_previews.hpp"
#include "client/room_list/room_state_cache.hpp"
#include "client/visibility_flags.hpp"
#include "matrix/api/api_client.hpp"
#include "matrix/base/event_handlers.hpp"
#include "matrix/client/client.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/runtime/watch.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "oauth/store_key.hpp"

namespace morvane_sdk_ffi::client {

// The engine object: one account's session, its task runtime, its HTTP client
// and everything the engine's operations share. The application reaches it
// only through morvane_ffi::ClientFfi.
//
// Non-const member functions are the exclusive operations; const ones may run
// concurrently and guard what they touch.
class ClientFfi final : public morvane_ffi::ClientFfi {
 public:
  static constexpr std::size_t kRuntimeThreads = 2;
  static constexpr std::size_t kRuntimeStackBytes = std::size_t{8} << 20;

  // Sets up logging (once per process), the default data directory, the task
  // runtime and the HTTP client. Throws only when the runtime cannot start.
  ClientFfi(std::string_view log_level, std::string_view log_filter);
  // Stops everything within fixed bounds; must not run on a runtime thread.
  ~ClientFfi();

  // Operations of the interface.
  void set_store_key(morvane_ffi::ByteView key);
  void set_data_dir(std::string_view path);
  // Signs in (session restore and password sign-in: session_restore.cpp and
  // legacy_login_ffi.cpp). Both replace the client only on success.
  morvane_ffi::OpResult restore_session(std::string_view envelope_json);
  morvane_ffi::OpResult login_password(std::string_view homeserver, std::string_view user,
                                       std::string_view password);
  void attach_event_handler(std::unique_ptr<morvane_ffi::EventHandlerBridge> handler);
  void request_stop() const;
  std::string user_id() const;
  std::string device_id() const;
  std::string export_session() const;
  void set_low_power_mode(bool enabled) const { low_power_mode_->store(enabled); }
  void set_show_membership_events(bool show) const { show_membership_events_->store(show); }
  void set_show_state_events(bool show) const { show_state_events_->store(show); }
  void set_show_redacted_events(bool show) const { show_redacted_events_->store(show); }
  void set_show_unhandled_events(bool show) const;

  // In-flight counter and background jobs (activity_ffi.cpp).
  std::uint32_t in_flight_count() const;
  std::vector<morvane_ffi::ActivityEntry> activity_snapshot() const;
  InFlightCtx in_flight_ctx() const;
  InFlightGuard in_flight_guard(std::string_view label = {}) const;

  // Homeserver capability probe (server_info_ffi.cpp).
  morvane_ffi::ServerInfoFfi get_server_info() const;
  void get_server_info_async(std::uint64_t request_id) const;
  bool homeserver_supports_oauth(std::string_view homeserver) const;
  bool homeserver_supports_registration(std::string_view homeserver) const;

  // Room list queries (room_list/room_list_ffi.cpp).
  std::vector<morvane_ffi::RoomInfo> room_info_by_id(std::string_view room_id) const;
  std::vector<morvane_ffi::InviteInfo> list_invites() const;
  std::vector<morvane_ffi::KnockedRoomInfo> list_my_knocks() const;

  // Bot commands (bot_commands/description_ffi.cpp): the room's commands as
  // the last refresh found them; empty for a room never refreshed.
  std::vector<morvane_ffi::CommandDescriptionFfi> list_room_bot_commands(std::string_view room_id) const;
  const std::shared_ptr<bot_commands::BotCommandCache>& bot_command_cache() const { return bot_command_cache_; }
  // Full room state of a few rooms, shared with every task that reads it.
  const std::shared_ptr<room_list::RoomStateCache>& room_state_cache() const { return room_state_cache_; }
  // Previews found by the history backfill, merged into the room list.
  const std::shared_ptr<backfill::BackfillPreviews>& backfill_previews() const { return backfill_previews_; }
  // What the last probe learned, for the operations that depend on it.
  const std::shared_ptr<ProbeCells>& probe_cells() const { return probe_cells_; }
  // The call-event sink flag and the pending call teardown.
  const std::shared_ptr<rtc::CallCells>& call_cells() const { return call_cells_; }

  // For the engine's own operations.
  matrix::Runtime& runtime() const { return *runtime_; }
  const std::shared_ptr<matrix::http::HttpClient>& http_client() const { return http_client_; }
  std::filesystem::path data_dir() const;
  std::optional<oauth::StoreKey> store_key() const;
  timeline_convert::VisibilityFlags visibility_flags() const;
  std::uint64_t visibility_generation() const { return visibility_generation_.load(); }
  bool low_power_mode() const { return low_power_mode_->load(); }

  // The signed-in library client, set by session restore and sign-in.
  std::shared_ptr<matrix::Client> client() const;
  void install_client(std::shared_ptr<matrix::Client> client);
  std::shared_ptr<matrix::Client> take_client();

  // Made by each sync start: the signal every sync job and cancellable wait
  // watches; request_stop turns it true.
  matrix::Watch<bool>::Receiver open_shutdown_signal();
  // The current stop signal's sending side (none before a sync start or
  // after its stop), for the job that may stop the sync by itself.
  std::optional<matrix::Watch<bool>> shutdown_signal() const {
    std::lock_guard lock(state_mutex_);
    return shutdown_signal_;
  }

  // Sync start and stop (sync_start.cpp). start_sync replaces the callback
  // holder and the stop signal, registers the sync's event handlers and
  // spawns its jobs; stop_sync ends all of them.
  void start_sync(std::unique_ptr<morvane_ffi::EventHandlerBridge> handler);
  void stop_sync();
  // Joins the list of event handlers that stop_sync removes.
  void add_handler_registration(matrix::EventHandlerHandle handle);
  // The sync service of the running sync; none before a start and after a stop.
  std::shared_ptr<matrix::SyncService> sync_service() const;

  // Active room and room subscriptions (active_room.cpp,
  // sync_room_subscriptions.cpp).
  void set_active_room(std::string_view room_id) const;
  std::vector<std::string> active_rooms() const;
  morvane_ffi::OpResult hint_push_room(std::string_view room_id) const;
  // Called by the timelines after each change of the open room and thread
  // timelines; resubscribes only when the set of rooms changed.
  void sync_room_subscriptions(const sync::OpenTimelines& open) const;
  const std::shared_ptr<sync::SyncSlots>& sync_slots() const { return sync_slots_; }

  // Presence polling (presence_ffi.cpp). The switch is on when the object is
  // made; the poller reads it at each tick.
  void set_presence_polling_enabled(bool enabled) const { presence_polling_enabled_->store(enabled); }
  void poll_presence_now() const;
  // Calls (rtc/rtc_ffi.cpp).
  void rtc_decline_invite_async(std::string_view room_id, std::string_view event_id) const;
  // The poll-now task, for the sync stop to abort.
  std::optional<matrix::JoinHandle<void>> take_presence_poll_task() const;
  const std::shared_ptr<std::atomic<bool>>& presence_polling_enabled() const { return presence_polling_enabled_; }
  const std::shared_ptr<sync::DmCounterparts>& dm_counterparts() const { return dm_counterparts_; }
  const std::shared_ptr<sync::PresenceForbidden>& presence_forbidden() const { return presence_forbidden_; }
  // "app_cache.db": (re)opened with the store key at each sync start, which
  // also loads the stored presence refusals; never opened without a key.
  const std::shared_ptr<backfill::AppCacheSlot>& app_cache_db() const { return app_cache_db_; }
  void open_app_cache_store();
  void close_app_cache_store();
  // The engine's own stores (local_stores.cpp). Each sync start of a signed-in
  // account closes all three, clears the delivered-media cache and opens
  // them again; none is opened without the store key.
  void open_local_stores();
  const std::shared_ptr<search::SearchSlot>& search_index_db() const { return search_index_db_; }
  const std::shared_ptr<backfill::ThreadReadSlot>& thread_read_db() const { return thread_read_db_; }
  const std::shared_ptr<backfill::ThreadReadMarkers>& thread_read_markers() const { return thread_read_markers_; }
  // Media delivered so far, and the running media tasks and history exports
  // that a sync stop aborts.
  const std::shared_ptr<media::SharedMediaFetchedCache>& media_fetched() const { return media_fetched_; }
  const std::shared_ptr<media::MediaTaskRegistries>& media_tasks() const { return media_tasks_; }
  const std::shared_ptr<history_export::RoomExports>& room_exports() const { return room_exports_; }

  // Own presence (presence_set.cpp).
  morvane_ffi::OpResult set_presence(std::uint8_t presence) const;
  void set_presence_async(std::uint8_t presence) const;

  // Account preferences and the media-preview setting (account_prefs.cpp,
  // media_preview_config.cpp), devices (device_list.cpp) and the update
  // checks (update_check.cpp).
  std::string load_prefs() const;
  void save_prefs(std::string_view prefs_json) const;
  void set_media_preview_config(std::uint8_t mode, bool invite_avatars) const;
  void media_preview_config_async(std::uint64_t request_id) const;
  std::vector<morvane_ffi::DeviceFfi> list_devices() const;
  morvane_ffi::UpdateResultFfi check_for_update(std::string_view repository, std::string_view running_version) const;
  morvane_ffi::UpdateResultFfi check_for_aur_update(std::string_view package_name,
                                                    std::string_view running_version) const;
  // The account-data write lock, the preference save order and the update
  // sources; tests point the update sources at a local server.
  const std::shared_ptr<account::AccountState>& account_state() const { return account_state_; }

  // Encryption pre-sync (encryption_presync.cpp): runs at most once, until
  // stop_encryption_sync, which start_sync and stop_sync call.
  void start_encryption_sync();
  void stop_encryption_sync();
  bool encryption_presync_running() const;

  // Incoming verification requests (verification_request_handlers.cpp).
  // Installs the to-device and in-room handlers once; later calls find them
  // installed until take_handler_registrations empties the list.
  void register_verification_request_handler(const std::shared_ptr<matrix::Client>& client,
                                             const std::shared_ptr<SendHandler>& handler);
  std::vector<matrix::EventHandlerHandle> take_handler_registrations();
  // Verification flows (verification_sas_ffi.cpp). The requests answer the
  // new flow id as their message.
  morvane_ffi::OpResult request_self_verification() const;
  morvane_ffi::OpResult request_user_verification(std::string_view user_id) const;
  morvane_ffi::OpResult request_verification_of(std::optional<std::string> user_id) const;
  morvane_ffi::OpResult accept_verification(std::string_view flow_id) const;
  morvane_ffi::OpResult start_sas(std::string_view flow_id) const;
  morvane_ffi::VerificationSas get_sas(std::string_view flow_id) const;
  morvane_ffi::OpResult confirm_sas(std::string_view flow_id) const;
  morvane_ffi::OpResult cancel_verification(std::string_view flow_id) const;
  // User identity trust (user_trust_ffi.cpp).
  std::uint8_t get_user_trust(std::string_view user_id) const;
  bool device_verified() const;
  morvane_ffi::OpResult pin_user_identity(std::string_view user_id) const;
  morvane_ffi::OpResult withdraw_user_verification(std::string_view user_id) const;
  const std::shared_ptr<verification::SasCache>& sas_cache() const { return sas_cache_; }
  const std::shared_ptr<verification::FlowRegistry>& verification_flows() const { return verification_flows_; }
  const std::shared_ptr<verification::VerificationTasks>& verification_tasks() const { return verification_tasks_; }
  // Tests replace how requests are found and followed.
  void set_verification_hooks(sync::VerificationAdoptionHooks hooks) { verification_hooks_ = std::move(hooks); }
  std::shared_ptr<SendHandler> handler_slot() const {
    std::lock_guard lock(state_mutex_);
    return handler_slot_;
  }
  bool stop_requested() const { return stop_requested_.load(); }

  // Runs a blocking operation's work on the runtime and waits for it on the
  // calling thread. Once the engine is being stopped the wait gives up and
  // the result is the "cancelled" error. Never call it on a runtime thread.
  template <class T>
  matrix::Result<T> block_on_cancellable(asio::awaitable<matrix::Result<T>> work) const {
    std::optional<matrix::Watch<bool>::Receiver> stop;
    {
      std::lock_guard lock(state_mutex_);
      if (shutdown_signal_) stop = shutdown_signal_->subscribe();
    }
    if (!stop) return runtime_->block_on(std::move(work));
    return runtime_->block_on(unless_stopped(std::move(*stop), std::move(work)));
  }

 private:
  void deliver_session_(SendHandler& handler, const std::string& session_json) const;
  // The first steps of every sign-in: a fresh account folder when no client
  // is installed, and a store key when none is set yet.
  void prepare_sign_in_();

  // Declared first so that it is released last: tasks still running when the
  // rest is gone are cancelled when it shuts down.
  std::unique_ptr<matrix::Runtime> runtime_;
  std::shared_ptr<matrix::http::HttpClient> http_client_;

  mutable std::mutex state_mutex_;
  std::shared_ptr<matrix::Client> client_;
  std::optional<matrix::Watch<bool>> shutdown_signal_;
  std::shared_ptr<SendHandler> handler_slot_;
  std::shared_ptr<std::atomic<std::uint32_t>> in_flight_ = std::make_shared<std::atomic<std::uint32_t>>(0);
  std::filesystem::path data_dir_;
  // The folder shared by every account of this user; never deleted.
  std::filesystem::path store_root_;
  std::optional<oauth::StoreKey> store_key_slot_;

  std::shared_ptr<std::atomic<bool>> show_membership_events_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> show_unhandled_events_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> show_state_events_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> show_redacted_events_ = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<ProbeCells> probe_cells_ = std::make_shared<ProbeCells>();
  std::shared_ptr<rtc::CallCells> call_cells_ = std::make_shared<rtc::CallCells>();
  std::shared_ptr<room_list::RoomStateCache> room_state_cache_ = std::make_shared<room_list::RoomStateCache>();
  std::shared_ptr<backfill::BackfillPreviews> backfill_previews_ = std::make_shared<backfill::BackfillPreviews>();
  std::shared_ptr<bot_commands::BotCommandCache> bot_command_cache_ = std::make_shared<bot_commands::BotCommandCache>();
  std::shared_ptr<std::atomic<bool>> low_power_mode_ = std::make_shared<std::atomic<bool>>(false);
  mutable std::atomic<std::uint64_t> visibility_generation_{0};
  mutable std::atomic<bool> stop_requested_{false};

  struct PresencePollTask {
    std::mutex mutex;
    std::optional<matrix::JoinHandle<void>> task;
  };
  std::shared_ptr<std::atomic<bool>> presence_polling_enabled_ = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<sync::DmCounterparts> dm_counterparts_ = std::make_shared<sync::DmCounterparts>();
  std::shared_ptr<sync::PresenceForbidden> presence_forbidden_ = std::make_shared<sync::PresenceForbidden>();
  std::shared_ptr<backfill::AppCacheSlot> app_cache_db_ = std::make_shared<backfill::AppCacheSlot>();
  std::shared_ptr<search::SearchSlot> search_index_db_ = std::make_shared<search::SearchSlot>();
  std::shared_ptr<backfill::ThreadReadSlot> thread_read_db_ = std::make_shared<backfill::ThreadReadSlot>();
  std::shared_ptr<backfill::ThreadReadMarkers> thread_read_markers_ = std::make_shared<backfill::ThreadReadMarkers>();
  std::shared_ptr<media::SharedMediaFetchedCache> media_fetched_ = std::make_shared<media::SharedMediaFetchedCache>();
  std::shared_ptr<media::MediaTaskRegistries> media_tasks_ = std::make_shared<media::MediaTaskRegistries>();
  std::shared_ptr<history_export::RoomExports> room_exports_ = std::make_shared<history_export::RoomExports>();
  std::shared_ptr<PresencePollTask> presence_poll_task_ = std::make_shared<PresencePollTask>();
  std::shared_ptr<account::AccountState> account_state_ = std::make_shared<account::AccountState>();

  std::shared_ptr<sync::SyncSlots> sync_slots_ = std::make_shared<sync::SyncSlots>();

  mutable std::mutex presync_mutex_;
  std::optional<EncryptionPresync> encryption_presync_;

  mutable std::mutex registrations_mutex_;
  std::vector<matrix::EventHandlerHandle> handler_registrations_;
  bool verification_handlers_registered_ = false;
  std::shared_ptr<verification::FlowRegistry> verification_flows_ = std::make_shared<verification::FlowRegistry>();
  std::shared_ptr<verification::VerificationTasks> verification_tasks_ =
      std::make_shared<verification::VerificationTasks>();
  std::shared_ptr<verification::SasCache> sas_cache_ = std::make_shared<verification::SasCache>();
  sync::VerificationAdoptionHooks verification_hooks_ = sync::library_adoption_hooks(sas_cache_);
};

}  // namespace morvane_sdk_ffi::client
