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
  // The room the user is looking at; a room not among the last eight has its
  // state read afresh. The empty text changes nothing.
  void set_active_room(std::string_view room_id) const noexcept;
  // Subscribes the sync to the room a push message named, beside the open
  // rooms. Fails with "sync not started" or "invalid room id: ...".
  OpResult hint_push_room(std::string_view room_id) const noexcept;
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
