#pragma once

// The engine object as the application sees it: opaque, created only by
// client_create and owned through ClientFfiBox. Destroying the box runs the
// engine's teardown on the destroying thread, which must not be an engine
// thread, and only once no other thread can still call into the object.
//
// No operation throws: every outcome is a value. Operations that need a
// signed-in session and find none answer "not logged in" or the empty value of
// their result. Const operations take the object shared and may run at the
// same time on several threads; non-const ones take it exclusively, and the
// application must not run them while any other operation on the same object
// runs.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "morvane_ffi/activity_entry.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"
#include "morvane_ffi/server_info.hpp"
#include "morvane_ffi/shared_records.hpp"
#include "morvane_ffi/room_records.hpp"
#include "morvane_ffi/values.hpp"

namespace morvane_ffi {

class ClientFfi {
 public:
  ClientFfi(const ClientFfi&) = delete;
  ClientFfi& operator=(const ClientFfi&) = delete;

  // Exclusive operations.

  // Keeps `key` for the encrypted stores opened afterwards when it is exactly
  // 32 bytes; any other length changes nothing.
  void set_store_key(ByteView key) noexcept;
  // Takes ownership of the callback object. Without a signed-in session it is
  // destroyed at once.
  void attach_event_handler(std::unique_ptr<EventHandlerBridge> handler) noexcept;
  // The account's data folder, created owner-only when missing. An empty path
  // changes nothing.
  void set_data_dir(std::string_view path) noexcept;
  // Builds the account's client on its stores in the data folder (sealed
  // with the store key, which must be set) and installs the stored session
  // without contacting the homeserver. Token refreshes are handed to
  // persist_session from then on.
  OpResult restore_session(std::string_view session_json) noexcept;
  // Signs in with a password (homeserver URL or server name; full user id or
  // localpart). Blocks until done; the session is then read with
  // export_session. Without a store key a new one is made first.
  OpResult login_password(std::string_view homeserver, std::string_view user, std::string_view password) noexcept;
  // Starts the encryption-only sync (to-device messages and encryption
  // data, no rooms) ahead of the main sync, which stops it. Needs a session
  // and an attached callback object; runs at most once.
  void start_encryption_sync() noexcept;
  // Brings the signed-in account online: the handler becomes the callback
  // object, the sync's background jobs start and the sync begins soon after
  // the call returns. Failures arrive as on_error ("sync_init" when the sync
  // cannot be set up). Without a session the handler is destroyed at once.
  // A sync started earlier must have been stopped first.
  void start_sync(std::unique_ptr<EventHandlerBridge> handler) noexcept;
  // Ends the sync and everything it started, within fixed bounds (at most
  // about 42 s whatever the network does). The session is handed out once
  // more first. start_sync may run again afterwards.
  void stop_sync() noexcept;

  // Shared operations.

  // The first call hands the current session to the callback object and
  // signals all engine work to stop; later calls return at once.
  void request_stop() const noexcept;
  // The signed-in user's Matrix id; empty when not signed in.
  std::string user_id() const noexcept;
  // The signed-in device's id; empty when not signed in.
  std::string device_id() const noexcept;
  // The 32-byte store key, empty when none is set. A secret: the application
  // keeps it only in its secret store.
  std::vector<std::uint8_t> store_key() const noexcept;
  // The session envelope as JSON for the application's session store; empty
  // when there is nothing to export.
  std::string export_session() const noexcept;
  void set_low_power_mode(bool enabled) const noexcept;
  void set_show_membership_events(bool show) const noexcept;
  void set_show_state_events(bool show) const noexcept;
  void set_show_unhandled_events(bool show) const noexcept;
  // Whether timelines include redacted events (on at start).
  void set_show_redacted_events(bool show) const noexcept;
  // Whether the sync polls the presence of direct-chat partners every 60 s
  // (on at start); answers arrive as on_presence_changed.
  void set_presence_polling_enabled(bool enabled) const noexcept;
  // One polling pass now, replacing a pass that an earlier call started.
  void poll_presence_now() const noexcept;
  // Declines the call invitation `event_id` of the room in the background;
  // an invalid room id or an empty event id does nothing.
  void rtc_decline_invite_async(std::string_view room_id, std::string_view event_id) const noexcept;
  // Publishes the own presence: 1 online, 2 unavailable, 3 offline. Other
  // codes fail with "invalid presence state <code>". Blocks until the
  // homeserver answered.
  OpResult set_presence(std::uint8_t presence) const noexcept;
  // The same in the background, unanswered; other codes do nothing.
  void set_presence_async(std::uint8_t presence) const noexcept;
  // The account preferences (account data "im.kestal.morvane") as the last
  // sync brought them; "{}" when there are none or when not signed in.
  std::string load_prefs() const noexcept;
  // Writes the preferences in the background; of overlapping saves only the
  // newest writes. A failure arrives as on_error with the code "save_prefs".
  void save_prefs(std::string_view prefs_json) const noexcept;
  // Stores the account's media-preview setting in the background (mode 0
  // off, 1 private, anything else on).
  void set_media_preview_config(std::uint8_t mode, bool invite_avatars) const noexcept;
  // Answered by on_media_preview_config_ready with
  // {"media_previews":<mode>,"invite_avatars":<bool>}.
  void media_preview_config_async(RequestId request_id) const noexcept;
  // The account's devices: the current one first, then the most recently
  // seen first. Empty when not signed in or when the server cannot be asked.
  std::vector<DeviceFfi> list_devices() const noexcept;
  // Whether a newer release of `repository` (owner/name) exists, or a newer
  // version of the distribution package `package_name`. Work without a
  // session; a failed check answers like an up-to-date one.
  UpdateResultFfi check_for_update(std::string_view repository, std::string_view running_version) const noexcept;
  UpdateResultFfi check_for_aur_update(std::string_view package_name, std::string_view running_version) const noexcept;
  // The room the user is looking at; a room not among the last eight has its
  // state read afresh. The empty text changes nothing.
  void set_active_room(std::string_view room_id) const noexcept;
  // Subscribes the sync to the room a push message named, beside the open
  // rooms. Fails with "sync not started" or "invalid room id: ...".
  OpResult hint_push_room(std::string_view room_id) const noexcept;
  // Interactive verification by short authentication string. The requests
  // answer the new flow's id as their message; the flow is then reported
  // through on_verification_request, on_sas_ready, on_verification_done and
  // on_verification_cancelled. All block while the homeserver is asked.
  OpResult request_self_verification() const noexcept;
  OpResult request_user_verification(std::string_view user_id) const noexcept;
  OpResult accept_verification(std::string_view flow_id) const noexcept;
  OpResult start_sas(std::string_view flow_id) const noexcept;
  // The strings last shown for the flow; the empty record when there are none.
  VerificationSas get_sas(std::string_view flow_id) const noexcept;
  OpResult confirm_sas(std::string_view flow_id) const noexcept;
  OpResult cancel_verification(std::string_view flow_id) const noexcept;
  // How far the user's cross-signing identity is trusted: 0 nothing to judge,
  // 1 not verified, 2 verified, 3 verified before but changed since. Blocks
  // while the homeserver is asked about a user not seen before.
  std::uint8_t get_user_trust(std::string_view user_id) const noexcept;
  // Whether the account's cross-signing identity has verified this device.
  bool device_verified() const noexcept;
  // Accept the user's changed identity; the second also forgets that the
  // user was verified before. Both fail with "no identity known for user"
  // for a user never seen.
  OpResult pin_user_identity(std::string_view user_id) const noexcept;
  OpResult withdraw_user_verification(std::string_view user_id) const noexcept;
  // The background jobs of every engine object of the process, sorted by
  // category, then name.
  std::vector<ActivityEntry> activity_snapshot() const noexcept;
  // Engine requests in flight now.
  std::uint32_t in_flight_count() const noexcept;
  // What the signed-in account's homeserver supports; blocks while the
  // homeserver is asked. Without a session: the empty record (ok false).
  ServerInfoFfi get_server_info() const noexcept;
  // The same in the background, answered by on_server_info_ready with
  // `request_id` (at once with the empty record when not signed in).
  void get_server_info_async(RequestId request_id) const noexcept;
  // Sign-in time questions about a homeserver; false on any trouble.
  bool homeserver_supports_oauth(std::string_view homeserver) const noexcept;
  bool homeserver_supports_registration(std::string_view homeserver) const noexcept;
  // Room list queries; they block while the records are built and answer an
  // empty list when not signed in. The record of one joined room (empty for
  // an unknown, malformed, invited or left room), shown even when the room
  // list hides it as replaced.
  std::vector<RoomInfo> room_info_by_id(std::string_view room_id) const noexcept;
  // The pending invitations, in the order the sync named them.
  std::vector<InviteInfo> list_invites() const noexcept;
  // The rooms the user knocked on and waits to be let into.
  std::vector<KnockedRoomInfo> list_my_knocks() const noexcept;
  // The bot commands the room's joined members declare, as the last refresh
  // found them (invalid ones included, marked so); empty for a malformed id
  // or a room never refreshed. Refreshes are announced by
  // on_bot_commands_updated.
  std::vector<CommandDescriptionFfi> list_room_bot_commands(std::string_view room_id) const noexcept;

 protected:
  ClientFfi() = default;
  ~ClientFfi() = default;
};

struct ClientFfiDeleter {
  void operator()(ClientFfi* client) const noexcept;
};

using ClientFfiBox = std::unique_ptr<ClientFfi, ClientFfiDeleter>;

// Creates an engine object. `log_level` is one of "error", "warn", "info",
// "debug", "trace" (anything else counts as "warn"); a non-empty `log_filter`
// overrides the whole logging filter. Logging is set up by the first call in
// the process; later calls keep it. Never returns an empty box: an engine that
// cannot start ends the process.
// Process-wide trust switches, read whenever an account's client is built.
// Exclude insecure devices (off at start): decrypt and share keys only with
// cross-signed devices. Block sends on unverified devices (on at start).
void set_exclude_insecure_devices(bool on) noexcept;
void set_block_sends_on_unverified_devices(bool on) noexcept;

ClientFfiBox client_create(std::string_view log_level, std::string_view log_filter) noexcept;

}  // namespace morvane_ffi
