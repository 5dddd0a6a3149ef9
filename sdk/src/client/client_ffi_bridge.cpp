// The application's side of the engine object: each operation of
// morvane_ffi::ClientFfi forwards to the engine object behind it, and nothing
// the engine throws gets past this file.

#include <memory>

#include "client/client_ffi.hpp"
#include "client/ffi_fault.hpp"
#include "client/identity.hpp"

namespace morvane_ffi {
namespace {

using Engine = morvane_sdk_ffi::client::ClientFfi;
using morvane_sdk_ffi::client::guard_ffi;

Engine& engine(ClientFfi& client) { return static_cast<Engine&>(client); }
const Engine& engine(const ClientFfi& client) { return static_cast<const Engine&>(client); }

}  // namespace

ClientFfiBox client_create(std::string_view log_level, std::string_view log_filter) noexcept {
  return guard_ffi("client_create", [&] { return ClientFfiBox(new Engine(log_level, log_filter)); });
}

void ClientFfiDeleter::operator()(ClientFfi* client) const noexcept {
  guard_ffi("ClientFfi teardown", [&] {
    auto* e = static_cast<Engine*>(client);
    // Teardown waits for the runtime's threads; on one of them it would wait
    // for itself.
    if (e->runtime().on_runtime_thread())
      morvane_sdk_ffi::client::engine_fault("ClientFfi teardown", "engine object destroyed on an engine thread");
    delete e;
  });
}

void ClientFfi::set_store_key(ByteView key) noexcept {
  guard_ffi("set_store_key", [&] { engine(*this).set_store_key(key); });
}

void ClientFfi::start_encryption_sync() noexcept {
  guard_ffi("start_encryption_sync", [&] { engine(*this).start_encryption_sync(); });
}

void ClientFfi::start_sync(std::unique_ptr<EventHandlerBridge> handler) noexcept {
  guard_ffi("start_sync", [&] { engine(*this).start_sync(std::move(handler)); });
}

void ClientFfi::stop_sync() noexcept {
  guard_ffi("stop_sync", [&] { engine(*this).stop_sync(); });
}

void ClientFfi::set_active_room(std::string_view room_id) const noexcept {
  guard_ffi("set_active_room", [&] { engine(*this).set_active_room(room_id); });
}

OpResult ClientFfi::hint_push_room(std::string_view room_id) const noexcept {
  return guard_ffi("hint_push_room", [&] { return engine(*this).hint_push_room(room_id); });
}

OpResult ClientFfi::request_self_verification() const noexcept {
  return guard_ffi("request_self_verification", [&] { return engine(*this).request_self_verification(); });
}

OpResult ClientFfi::request_user_verification(std::string_view user_id) const noexcept {
  return guard_ffi("request_user_verification", [&] { return engine(*this).request_user_verification(user_id); });
}

OpResult ClientFfi::accept_verification(std::string_view flow_id) const noexcept {
  return guard_ffi("accept_verification", [&] { return engine(*this).accept_verification(flow_id); });
}

OpResult ClientFfi::start_sas(std::string_view flow_id) const noexcept {
  return guard_ffi("start_sas", [&] { return engine(*this).start_sas(flow_id); });
}

VerificationSas ClientFfi::get_sas(std::string_view flow_id) const noexcept {
  return guard_ffi("get_sas", [&] { return engine(*this).get_sas(flow_id); });
}

OpResult ClientFfi::confirm_sas(std::string_view flow_id) const noexcept {
  return guard_ffi("confirm_sas", [&] { return engine(*this).confirm_sas(flow_id); });
}

OpResult ClientFfi::cancel_verification(std::string_view flow_id) const noexcept {
  return guard_ffi("cancel_verification", [&] { return engine(*this).cancel_verification(flow_id); });
}

std::uint8_t ClientFfi::get_user_trust(std::string_view user_id) const noexcept {
  return guard_ffi("get_user_trust", [&] { return engine(*this).get_user_trust(user_id); });
}

bool ClientFfi::device_verified() const noexcept {
  return guard_ffi("device_verified", [&] { return engine(*this).device_verified(); });
}

OpResult ClientFfi::pin_user_identity(std::string_view user_id) const noexcept {
  return guard_ffi("pin_user_identity", [&] { return engine(*this).pin_user_identity(user_id); });
}

OpResult ClientFfi::withdraw_user_verification(std::string_view user_id) const noexcept {
  return guard_ffi("withdraw_user_verification", [&] { return engine(*this).withdraw_user_verification(user_id); });
}

void ClientFfi::set_presence_polling_enabled(bool enabled) const noexcept {
  guard_ffi("set_presence_polling_enabled", [&] { engine(*this).set_presence_polling_enabled(enabled); });
}

void ClientFfi::poll_presence_now() const noexcept {
  guard_ffi("poll_presence_now", [&] { engine(*this).poll_presence_now(); });
}

void ClientFfi::rtc_decline_invite_async(std::string_view room_id, std::string_view event_id) const noexcept {
  guard_ffi("rtc_decline_invite_async", [&] { engine(*this).rtc_decline_invite_async(room_id, event_id); });
}

OpResult ClientFfi::set_presence(std::uint8_t presence) const noexcept {
  return guard_ffi("set_presence", [&] { return engine(*this).set_presence(presence); });
}

void ClientFfi::set_presence_async(std::uint8_t presence) const noexcept {
  guard_ffi("set_presence_async", [&] { engine(*this).set_presence_async(presence); });
}

std::string ClientFfi::load_prefs() const noexcept {
  return guard_ffi("load_prefs", [&] { return engine(*this).load_prefs(); });
}

void ClientFfi::save_prefs(std::string_view prefs_json) const noexcept {
  guard_ffi("save_prefs", [&] { engine(*this).save_prefs(prefs_json); });
}

void ClientFfi::set_media_preview_config(std::uint8_t mode, bool invite_avatars) const noexcept {
  guard_ffi("set_media_preview_config", [&] { engine(*this).set_media_preview_config(mode, invite_avatars); });
}

void ClientFfi::media_preview_config_async(RequestId request_id) const noexcept {
  guard_ffi("media_preview_config_async", [&] { engine(*this).media_preview_config_async(request_id); });
}

std::vector<DeviceFfi> ClientFfi::list_devices() const noexcept {
  return guard_ffi("list_devices", [&] { return engine(*this).list_devices(); });
}

UpdateResultFfi ClientFfi::check_for_update(std::string_view repository,
                                            std::string_view running_version) const noexcept {
  return guard_ffi("check_for_update", [&] { return engine(*this).check_for_update(repository, running_version); });
}

UpdateResultFfi ClientFfi::check_for_aur_update(std::string_view package_name,
                                                std::string_view running_version) const noexcept {
  return guard_ffi("check_for_aur_update",
                   [&] { return engine(*this).check_for_aur_update(package_name, running_version); });
}

void ClientFfi::attach_event_handler(std::unique_ptr<EventHandlerBridge> handler) noexcept {
  guard_ffi("attach_event_handler", [&] { engine(*this).attach_event_handler(std::move(handler)); });
}

void ClientFfi::set_data_dir(std::string_view path) noexcept {
  guard_ffi("set_data_dir", [&] { engine(*this).set_data_dir(path); });
}

OpResult ClientFfi::restore_session(std::string_view session_json) noexcept {
  return guard_ffi("restore_session", [&] { return engine(*this).restore_session(session_json); });
}

OpResult ClientFfi::login_password(std::string_view homeserver, std::string_view user,
                                   std::string_view password) noexcept {
  return guard_ffi("login_password", [&] { return engine(*this).login_password(homeserver, user, password); });
}

std::string ClientFfi::device_id() const noexcept {
  return guard_ffi("device_id", [&] { return engine(*this).device_id(); });
}

std::vector<std::uint8_t> ClientFfi::store_key() const noexcept {
  return guard_ffi("store_key", [&] {
    auto key = engine(*this).store_key();
    return key ? std::vector<std::uint8_t>(key->begin(), key->end()) : std::vector<std::uint8_t>();
  });
}

void set_exclude_insecure_devices(bool on) noexcept {
  morvane_sdk_ffi::client::identity::set_exclude_insecure_devices(on);
}

void set_block_sends_on_unverified_devices(bool on) noexcept {
  morvane_sdk_ffi::client::identity::set_block_sends_on_unverified_devices(on);
}

void ClientFfi::request_stop() const noexcept {
  guard_ffi("request_stop", [&] { engine(*this).request_stop(); });
}

std::string ClientFfi::user_id() const noexcept {
  return guard_ffi("user_id", [&] { return engine(*this).user_id(); });
}

std::string ClientFfi::export_session() const noexcept {
  return guard_ffi("export_session", [&] { return engine(*this).export_session(); });
}

void ClientFfi::set_low_power_mode(bool enabled) const noexcept {
  guard_ffi("set_low_power_mode", [&] { engine(*this).set_low_power_mode(enabled); });
}

void ClientFfi::set_show_membership_events(bool show) const noexcept {
  guard_ffi("set_show_membership_events", [&] { engine(*this).set_show_membership_events(show); });
}

void ClientFfi::set_show_state_events(bool show) const noexcept {
  guard_ffi("set_show_state_events", [&] { engine(*this).set_show_state_events(show); });
}

void ClientFfi::set_show_redacted_events(bool show) const noexcept {
  guard_ffi("set_show_redacted_events", [&] { engine(*this).set_show_redacted_events(show); });
}

void ClientFfi::set_show_unhandled_events(bool show) const noexcept {
  guard_ffi("set_show_unhandled_events", [&] { engine(*this).set_show_unhandled_events(show); });
}

ServerInfoFfi ClientFfi::get_server_info() const noexcept {
  return guard_ffi("get_server_info", [&] { return engine(*this).get_server_info(); });
}

void ClientFfi::get_server_info_async(RequestId request_id) const noexcept {
  guard_ffi("get_server_info_async", [&] { engine(*this).get_server_info_async(request_id); });
}

bool ClientFfi::homeserver_supports_oauth(std::string_view homeserver) const noexcept {
  return guard_ffi("homeserver_supports_oauth", [&] { return engine(*this).homeserver_supports_oauth(homeserver); });
}

bool ClientFfi::homeserver_supports_registration(std::string_view homeserver) const noexcept {
  return guard_ffi("homeserver_supports_registration",
                   [&] { return engine(*this).homeserver_supports_registration(homeserver); });
}

std::vector<RoomInfo> ClientFfi::room_info_by_id(std::string_view room_id) const noexcept {
  return guard_ffi("room_info_by_id", [&] { return engine(*this).room_info_by_id(room_id); });
}

std::vector<InviteInfo> ClientFfi::list_invites() const noexcept {
  return guard_ffi("list_invites", [&] { return engine(*this).list_invites(); });
}

std::vector<KnockedRoomInfo> ClientFfi::list_my_knocks() const noexcept {
  return guard_ffi("list_my_knocks", [&] { return engine(*this).list_my_knocks(); });
}

std::vector<CommandDescriptionFfi> ClientFfi::list_room_bot_commands(std::string_view room_id) const noexcept {
  return guard_ffi("list_room_bot_commands", [&] { return engine(*this).list_room_bot_commands(room_id); });
}

}  // namespace morvane_ffi
