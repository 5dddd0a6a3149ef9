// The application's half of the engine's callback object: each callback takes
// its slot's shared lock, converts the engine's records into the
// application's, calls the attached IEventHandler and lets nothing the
// application throws travel back into the engine.

#include "morvane_ffi/event_handler_bridge.hpp"

#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "app/event_handler.hpp"

namespace morvane_ffi {
namespace {

using morvane::IEventHandler;

// Shown in place of the exception's text for callbacks whose arguments carry
// secrets (tokens, the recovery key): a handler's exception may quote them.
constexpr const char* kWithheld = "(message withheld)";

std::shared_lock<std::shared_mutex> lock_shared_retrying(std::shared_mutex& mutex) {
  for (;;) {
    try {
      return std::shared_lock(mutex);
    } catch (const std::system_error& e) {
      if (e.code() != std::errc::resource_unavailable_try_again) throw;
    }
  }
}

// One delivery: `body` converts the arguments and calls the handler while the
// slot's shared lock is held; a detached slot gets nothing.
template <class Body>
void deliver(HandlerSlot* slot, const char* name, Body&& body, bool withhold_message = false) noexcept {
  if (slot == nullptr) return;
  try {
    auto lock = lock_shared_retrying(slot->mutex);
    if (slot->handler == nullptr) return;
    std::forward<Body>(body)(*slot->handler);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[morvane] %s threw: %s (dropped)\n", name, withhold_message ? kWithheld : e.what());
  } catch (...) {
    std::fprintf(stderr, "[morvane] %s threw non-exception (dropped)\n", name);
  }
}

std::string text(std::string_view view) { return std::string(view); }

std::vector<std::uint8_t> bytes(ByteView view) { return {view.begin(), view.end()}; }

std::vector<std::unique_ptr<morvane::Event>> events(const std::vector<TimelineEvent>& records) {
  std::vector<std::unique_ptr<morvane::Event>> out;
  out.reserve(records.size());
  for (const auto& record : records) out.push_back(morvane::make_event(record));
  return out;
}

morvane::RoomListState room_list_state(std::uint8_t code) {
  return static_cast<morvane::RoomListState>(code <= 5 ? code : 0);
}

morvane::PresenceState presence(std::uint8_t code) {
  switch (code) {
    case 1:
      return morvane::PresenceState::Online;
    case 2:
      return morvane::PresenceState::Unavailable;
    default:
      return morvane::PresenceState::Offline;
  }
}

std::vector<morvane::IdentityWarning> identity_warnings(const std::vector<std::string>& user_ids,
                                                        const std::vector<std::string>& display_names,
                                                        const std::vector<std::uint8_t>& kinds) {
  std::vector<morvane::IdentityWarning> out;
  out.reserve(user_ids.size());
  for (std::size_t i = 0; i < user_ids.size(); ++i) {
    const std::uint8_t kind = i < kinds.size() && kinds[i] == 2 ? 2 : 1;
    out.push_back({user_ids[i], i < display_names.size() ? display_names[i] : std::string(), kind});
  }
  return out;
}

std::optional<std::string> optional_text(bool present, std::string_view view) {
  if (!present) return std::nullopt;
  return std::string(view);
}

}  // namespace

HandlerSlot::HandlerSlot(morvane::IEventHandler* h) noexcept : handler(h) {}

void HandlerSlot::detach() {
  std::unique_lock lock(mutex);
  handler = nullptr;
}

EventHandlerBridge::EventHandlerBridge(std::shared_ptr<HandlerSlot> slot) noexcept : slot_(std::move(slot)) {}

// --- Timeline of a room -------------------------------------------------------

void EventHandlerBridge::on_timeline_reset(std::string_view room_id,
                                           const std::vector<TimelineEvent>& records) const noexcept {
  deliver(slot_.get(), "on_timeline_reset",
          [&](IEventHandler& h) { h.on_timeline_reset(text(room_id), events(records)); });
}

void EventHandlerBridge::on_message_inserted(std::string_view room_id, std::uint64_t index,
                                             const TimelineEvent& event) const noexcept {
  deliver(slot_.get(), "on_message_inserted",
          [&](IEventHandler& h) { h.on_message_inserted(text(room_id), index, morvane::make_event(event)); });
}

void EventHandlerBridge::on_message_updated(std::string_view room_id, std::uint64_t index,
                                            const TimelineEvent& event) const noexcept {
  deliver(slot_.get(), "on_message_updated",
          [&](IEventHandler& h) { h.on_message_updated(text(room_id), index, morvane::make_event(event)); });
}

void EventHandlerBridge::on_message_removed(std::string_view room_id, std::uint64_t index) const noexcept {
  deliver(slot_.get(), "on_message_removed", [&](IEventHandler& h) { h.on_message_removed(text(room_id), index); });
}

void EventHandlerBridge::on_messages_prepended(std::string_view room_id,
                                               const std::vector<TimelineEvent>& records) const noexcept {
  deliver(slot_.get(), "on_messages_prepended",
          [&](IEventHandler& h) { h.on_messages_prepended(text(room_id), events(records)); });
}

void EventHandlerBridge::on_messages_appended(std::string_view room_id,
                                              const std::vector<TimelineEvent>& records) const noexcept {
  deliver(slot_.get(), "on_messages_appended",
          [&](IEventHandler& h) { h.on_messages_appended(text(room_id), events(records)); });
}

void EventHandlerBridge::on_messages_updated_batch(std::string_view room_id, const std::vector<std::uint64_t>& indices,
                                                   const std::vector<TimelineEvent>& records) const noexcept {
  deliver(slot_.get(), "on_messages_updated_batch", [&](IEventHandler& h) {
    if (indices.empty()) return;
    // Index i belongs to event i: unequal lengths leave nothing to pair up.
    if (indices.size() != records.size()) {
      std::fprintf(stderr, "[morvane] on_messages_updated_batch: %zu indices for %zu events (dropped)\n",
                   indices.size(), records.size());
      return;
    }
    h.on_messages_updated_batch(text(room_id), std::vector<std::uint64_t>(indices.begin(), indices.end()),
                                events(records));
  });
}

// --- Timeline of a thread -----------------------------------------------------

void EventHandlerBridge::on_thread_reset(std::string_view room_id, std::string_view thread_root_id,
                                         const std::vector<TimelineEvent>& records) const noexcept {
  deliver(slot_.get(), "on_thread_reset",
          [&](IEventHandler& h) { h.on_thread_reset(text(room_id), text(thread_root_id), events(records)); });
}

void EventHandlerBridge::on_thread_inserted(std::string_view room_id, std::string_view thread_root_id,
                                            std::uint64_t index, const TimelineEvent& event) const noexcept {
  deliver(slot_.get(), "on_thread_inserted", [&](IEventHandler& h) {
    h.on_thread_inserted(text(room_id), text(thread_root_id), index, morvane::make_event(event));
  });
}

void EventHandlerBridge::on_thread_updated(std::string_view room_id, std::string_view thread_root_id,
                                           std::uint64_t index, const TimelineEvent& event) const noexcept {
  deliver(slot_.get(), "on_thread_updated", [&](IEventHandler& h) {
    h.on_thread_updated(text(room_id), text(thread_root_id), index, morvane::make_event(event));
  });
}

void EventHandlerBridge::on_thread_removed(std::string_view room_id, std::string_view thread_root_id,
                                           std::uint64_t index) const noexcept {
  deliver(slot_.get(), "on_thread_removed",
          [&](IEventHandler& h) { h.on_thread_removed(text(room_id), text(thread_root_id), index); });
}

void EventHandlerBridge::on_thread_messages_prepended(std::string_view room_id, std::string_view thread_root_id,
                                                      const std::vector<TimelineEvent>& records) const noexcept {
  deliver(slot_.get(), "on_thread_messages_prepended", [&](IEventHandler& h) {
    h.on_thread_messages_prepended(text(room_id), text(thread_root_id), events(records));
  });
}

void EventHandlerBridge::on_thread_messages_appended(std::string_view room_id, std::string_view thread_root_id,
                                                     const std::vector<TimelineEvent>& records) const noexcept {
  deliver(slot_.get(), "on_thread_messages_appended", [&](IEventHandler& h) {
    h.on_thread_messages_appended(text(room_id), text(thread_root_id), events(records));
  });
}

// --- Room lists ---------------------------------------------------------------

void EventHandlerBridge::on_rooms_updated(const std::vector<RoomInfo>& rooms) const noexcept {
  deliver(slot_.get(), "on_rooms_updated",
          [&](IEventHandler& h) { h.on_rooms_updated(morvane::ffi_vec<morvane::RoomInfo>(rooms)); });
}

void EventHandlerBridge::on_invites_updated(const std::vector<InviteInfo>& invites) const noexcept {
  deliver(slot_.get(), "on_invites_updated",
          [&](IEventHandler& h) { h.on_invites_updated(morvane::ffi_vec<morvane::InviteInfo>(invites)); });
}

void EventHandlerBridge::on_my_knocks_updated(const std::vector<KnockedRoomInfo>& knocks) const noexcept {
  deliver(slot_.get(), "on_my_knocks_updated",
          [&](IEventHandler& h) { h.on_my_knocks_updated(morvane::ffi_vec<morvane::KnockedRoomInfo>(knocks)); });
}

// --- Sync, session and encryption progress --------------------------------------

void EventHandlerBridge::on_error(std::string_view code, std::string_view message, bool soft_logout) const noexcept {
  deliver(slot_.get(), "on_error", [&](IEventHandler& h) { h.on_sync_error(text(code), text(message), soft_logout); });
}

void EventHandlerBridge::on_session_refreshed(std::string_view session_json) const noexcept {
  deliver(
      slot_.get(), "on_session_refreshed", [&](IEventHandler& h) { h.on_session_saved(text(session_json)); },
      /*withhold_message=*/true);
}

void EventHandlerBridge::on_backup_progress(const BackupProgress& progress) const noexcept {
  deliver(slot_.get(), "on_backup_progress",
          [&](IEventHandler& h) { h.on_backup_progress(morvane::from_ffi(progress)); });
}

void EventHandlerBridge::on_enable_recovery_progress(std::uint8_t step, std::string_view step_text,
                                                     std::uint32_t count_1, std::uint32_t count_2) const noexcept {
  // One of the steps carries the new recovery key.
  deliver(
      slot_.get(), "on_enable_recovery_progress",
      [&](IEventHandler& h) { h.on_enable_recovery_progress(step, text(step_text), count_1, count_2); },
      /*withhold_message=*/true);
}

void EventHandlerBridge::on_crypto_reset_result(bool ok, std::string_view message) const noexcept {
  deliver(slot_.get(), "on_crypto_reset_result",
          [&](IEventHandler& h) { h.on_crypto_reset_result(ok, text(message)); });
}

void EventHandlerBridge::on_room_list_state(std::uint8_t state) const noexcept {
  deliver(slot_.get(), "on_room_list_state", [&](IEventHandler& h) { h.on_room_list_state(room_list_state(state)); });
}

void EventHandlerBridge::on_inflight_changed(std::uint32_t count) const noexcept {
  deliver(slot_.get(), "on_inflight_changed", [&](IEventHandler& h) { h.on_inflight_changed(count); });
}

void EventHandlerBridge::on_inflight_changed_debug(std::uint32_t /*count*/, std::string_view /*text*/) const noexcept {
  // The engine never sends it; nothing of the application listens.
}

void EventHandlerBridge::on_image_packs_updated() const noexcept {
  deliver(slot_.get(), "on_image_packs_updated", [&](IEventHandler& h) { h.on_image_packs_updated(); });
}

void EventHandlerBridge::on_threads_updated(std::string_view room_id) const noexcept {
  deliver(slot_.get(), "on_threads_updated", [&](IEventHandler& h) { h.on_threads_updated(text(room_id)); });
}

void EventHandlerBridge::on_knock_requests_updated(std::string_view room_id) const noexcept {
  deliver(slot_.get(), "on_knock_requests_updated",
          [&](IEventHandler& h) { h.on_knock_requests_updated(text(room_id)); });
}

void EventHandlerBridge::on_bot_commands_updated(std::string_view room_id) const noexcept {
  deliver(slot_.get(), "on_bot_commands_updated", [&](IEventHandler& h) { h.on_bot_commands_updated(text(room_id)); });
}

// --- Answers to requests, and media streams ------------------------------------

void EventHandlerBridge::on_media_ready(RequestId request_id, ByteView data) const noexcept {
  deliver(slot_.get(), "on_media_ready", [&](IEventHandler& h) { h.on_media_ready(request_id, bytes(data)); });
}

void EventHandlerBridge::on_media_chunk(RequestId request_id, ByteView data, std::uint8_t state,
                                        std::uint64_t total) const noexcept {
  deliver(slot_.get(), "on_media_chunk",
          [&](IEventHandler& h) { h.on_media_chunk(request_id, bytes(data), state, total); });
}

void EventHandlerBridge::on_url_preview_ready(RequestId request_id, std::string_view preview_json) const noexcept {
  deliver(slot_.get(), "on_url_preview_ready",
          [&](IEventHandler& h) { h.on_url_preview_ready(request_id, text(preview_json)); });
}

void EventHandlerBridge::on_gif_results(RequestId request_id, const std::vector<GifResult>& results) const noexcept {
  deliver(slot_.get(), "on_gif_results",
          [&](IEventHandler& h) { h.on_gif_results(request_id, morvane::ffi_vec<morvane::GifResult>(results)); });
}

void EventHandlerBridge::on_gif_search_failed(RequestId request_id, std::string_view message) const noexcept {
  deliver(slot_.get(), "on_gif_search_failed",
          [&](IEventHandler& h) { h.on_gif_search_failed(request_id, text(message)); });
}

void EventHandlerBridge::on_forward_done(RequestId request_id) const noexcept {
  deliver(slot_.get(), "on_forward_done", [&](IEventHandler& h) { h.on_forward_done(request_id); });
}

void EventHandlerBridge::on_forward_failed(RequestId request_id, std::string_view message) const noexcept {
  deliver(slot_.get(), "on_forward_failed", [&](IEventHandler& h) { h.on_forward_failed(request_id, text(message)); });
}

void EventHandlerBridge::on_search_results(RequestId request_id, const std::vector<SearchHit>& hits) const noexcept {
  deliver(slot_.get(), "on_search_results",
          [&](IEventHandler& h) { h.on_search_results(request_id, morvane::ffi_vec<morvane::SearchHit>(hits)); });
}

void EventHandlerBridge::on_search_failed(RequestId request_id, std::string_view message) const noexcept {
  deliver(slot_.get(), "on_search_failed", [&](IEventHandler& h) { h.on_search_failed(request_id, text(message)); });
}

void EventHandlerBridge::on_room_directory_search_results(RequestId request_id,
                                                          const std::vector<RoomDirectoryEntryFfi>& entries,
                                                          bool more_pages) const noexcept {
  deliver(slot_.get(), "on_room_directory_search_results", [&](IEventHandler& h) {
    h.on_room_directory_search_results(request_id, morvane::ffi_vec<morvane::RoomDirectoryEntry>(entries), more_pages);
  });
}

void EventHandlerBridge::on_room_directory_search_failed(RequestId request_id,
                                                         std::string_view message) const noexcept {
  deliver(slot_.get(), "on_room_directory_search_failed",
          [&](IEventHandler& h) { h.on_room_directory_search_failed(request_id, text(message)); });
}

void EventHandlerBridge::on_paginate_result(RequestId request_id, bool ok, bool reached_start, bool reached_end,
                                            std::string_view error) const noexcept {
  deliver(slot_.get(), "on_paginate_result",
          [&](IEventHandler& h) { h.on_paginate_result(request_id, ok, reached_start, reached_end, text(error)); });
}

void EventHandlerBridge::on_media_view_paginate_result(RequestId request_id, bool ok, bool reached_start,
                                                       std::uint64_t media_count,
                                                       std::string_view error) const noexcept {
  deliver(slot_.get(), "on_media_view_paginate_result", [&](IEventHandler& h) {
    h.on_media_view_paginate_result(request_id, ok, reached_start, media_count, text(error));
  });
}

void EventHandlerBridge::on_room_media_page(RequestId request_id, const std::vector<MediaIndexRowFfi>& rows, bool more,
                                            std::uint64_t next_position) const noexcept {
  deliver(slot_.get(), "on_room_media_page", [&](IEventHandler& h) {
    h.on_room_media_page(request_id, morvane::ffi_vec<morvane::MediaIndexRow>(rows), more, next_position);
  });
}

void EventHandlerBridge::on_room_export_progress(const RoomExportProgressFfi& progress) const noexcept {
  deliver(slot_.get(), "on_room_export_progress",
          [&](IEventHandler& h) { h.on_room_export_progress(morvane::from_ffi(progress)); });
}

void EventHandlerBridge::on_room_export_complete(RequestId request_id, bool ok, bool cancelled, bool reached_start,
                                                 std::string_view output_path, std::uint64_t events_written,
                                                 std::uint64_t bytes_written, std::string_view error) const noexcept {
  deliver(slot_.get(), "on_room_export_complete", [&](IEventHandler& h) {
    h.on_room_export_complete(request_id, ok, cancelled, reached_start, text(output_path), events_written,
                              bytes_written, text(error));
  });
}

void EventHandlerBridge::on_room_action_complete(RequestId request_id, bool ok, std::string_view result,
                                                 std::string_view error) const noexcept {
  deliver(slot_.get(), "on_room_action_complete",
          [&](IEventHandler& h) { h.on_room_action_complete(request_id, ok, text(result), text(error)); });
}

void EventHandlerBridge::on_upload_complete(RequestId request_id, bool ok, std::string_view message) const noexcept {
  deliver(slot_.get(), "on_upload_complete",
          [&](IEventHandler& h) { h.on_upload_complete(request_id, ok, text(message)); });
}

void EventHandlerBridge::on_upload_progress(RequestId request_id, std::uint64_t bytes_sent,
                                            std::uint64_t bytes_total) const noexcept {
  deliver(slot_.get(), "on_upload_progress",
          [&](IEventHandler& h) { h.on_upload_progress(request_id, bytes_sent, bytes_total); });
}

void EventHandlerBridge::on_profile_field_result(RequestId request_id, std::string_view field_key, bool ok,
                                                 std::string_view message) const noexcept {
  deliver(slot_.get(), "on_profile_field_result",
          [&](IEventHandler& h) { h.on_profile_field_result(request_id, text(field_key), ok, text(message)); });
}

// --- Account data and profile ---------------------------------------------------

void EventHandlerBridge::on_account_prefs_updated(std::string_view prefs_json) const noexcept {
  deliver(slot_.get(), "on_account_prefs_updated",
          [&](IEventHandler& h) { h.on_account_prefs_updated(text(prefs_json)); });
}

void EventHandlerBridge::on_media_preview_config_updated(std::string_view config_json) const noexcept {
  deliver(slot_.get(), "on_media_preview_config_updated",
          [&](IEventHandler& h) { h.on_media_preview_config_updated(text(config_json)); });
}

void EventHandlerBridge::on_own_profile_changed(bool has_display_name, std::string_view display_name,
                                                bool has_avatar_url, std::string_view avatar_url) const noexcept {
  deliver(slot_.get(), "on_own_profile_changed", [&](IEventHandler& h) {
    h.on_own_profile_changed(optional_text(has_display_name, display_name), optional_text(has_avatar_url, avatar_url));
  });
}

void EventHandlerBridge::on_notification(std::string_view room_id, std::string_view room_name,
                                         std::string_view sender_name, std::string_view body, bool highlight,
                                         ByteView avatar, ByteView image, std::string_view event_id) const noexcept {
  deliver(slot_.get(), "on_notification", [&](IEventHandler& h) {
    h.on_notification(text(room_id), text(room_name), text(sender_name), text(body), highlight, bytes(avatar),
                      bytes(image), text(event_id));
  });
}

// --- Verification and identities --------------------------------------------------

void EventHandlerBridge::on_verification_request(std::string_view flow_id, std::string_view user_id,
                                                 std::string_view device_id, bool incoming) const noexcept {
  deliver(slot_.get(), "on_verification_request", [&](IEventHandler& h) {
    h.on_verification_request(text(flow_id), text(user_id), text(device_id), incoming);
  });
}

void EventHandlerBridge::on_sas_ready(std::string_view flow_id, const VerificationSas& sas) const noexcept {
  deliver(slot_.get(), "on_sas_ready",
          [&](IEventHandler& h) { h.on_sas_ready(text(flow_id), morvane::from_ffi(sas)); });
}

void EventHandlerBridge::on_verification_done(std::string_view flow_id) const noexcept {
  deliver(slot_.get(), "on_verification_done", [&](IEventHandler& h) { h.on_verification_done(text(flow_id)); });
}

void EventHandlerBridge::on_verification_cancelled(std::string_view flow_id, std::string_view reason) const noexcept {
  deliver(slot_.get(), "on_verification_cancelled",
          [&](IEventHandler& h) { h.on_verification_cancelled(text(flow_id), text(reason)); });
}

void EventHandlerBridge::on_verification_state_changed(bool verified) const noexcept {
  deliver(slot_.get(), "on_verification_state_changed",
          [&](IEventHandler& h) { h.on_verification_state_changed(verified); });
}

void EventHandlerBridge::on_recovery_state_changed(std::uint8_t state) const noexcept {
  deliver(slot_.get(), "on_recovery_state_changed", [&](IEventHandler& h) { h.on_recovery_state_changed(state); });
}

void EventHandlerBridge::on_typing_changed(std::string_view room_id,
                                           const std::vector<std::string>& user_ids) const noexcept {
  // The engine's list already holds owned texts valid for the call.
  deliver(slot_.get(), "on_typing_changed", [&](IEventHandler& h) { h.on_typing_changed(text(room_id), user_ids); });
}

void EventHandlerBridge::on_user_identities_changed(const std::vector<std::string>& user_ids) const noexcept {
  deliver(slot_.get(), "on_user_identities_changed", [&](IEventHandler& h) { h.on_user_identities_changed(user_ids); });
}

void EventHandlerBridge::on_identity_status_changed(std::string_view room_id, const std::vector<std::string>& user_ids,
                                                    const std::vector<std::string>& display_names,
                                                    const std::vector<std::uint8_t>& kinds) const noexcept {
  deliver(slot_.get(), "on_identity_status_changed", [&](IEventHandler& h) {
    h.on_identity_status_changed(text(room_id), identity_warnings(user_ids, display_names, kinds));
  });
}

void EventHandlerBridge::on_presence_changed(std::string_view user_id, std::uint8_t code) const noexcept {
  deliver(slot_.get(), "on_presence_changed",
          [&](IEventHandler& h) { h.on_presence_changed(text(user_id), presence(code)); });
}

// --- More answers to requests ---------------------------------------------------

void EventHandlerBridge::on_space_child_summary_ready(RequestId request_id,
                                                      std::string_view summary_json) const noexcept {
  deliver(slot_.get(), "on_space_child_summary_ready",
          [&](IEventHandler& h) { h.on_space_child_summary_ready(request_id, text(summary_json)); });
}

void EventHandlerBridge::on_server_info_ready(RequestId request_id, const ServerInfoFfi& info) const noexcept {
  deliver(slot_.get(), "on_server_info_ready",
          [&](IEventHandler& h) { h.on_server_info_ready(request_id, morvane::from_ffi(info)); });
}

void EventHandlerBridge::on_media_preview_config_ready(RequestId request_id,
                                                       std::string_view config_json) const noexcept {
  deliver(slot_.get(), "on_media_preview_config_ready",
          [&](IEventHandler& h) { h.on_media_preview_config_ready(request_id, text(config_json)); });
}

void EventHandlerBridge::on_room_preview_override_ready(RequestId request_id,
                                                        std::string_view override_json) const noexcept {
  deliver(slot_.get(), "on_room_preview_override_ready",
          [&](IEventHandler& h) { h.on_room_preview_override_ready(request_id, text(override_json)); });
}

void EventHandlerBridge::on_room_media_preview_override_updated(std::string_view room_id,
                                                                std::string_view override_json) const noexcept {
  deliver(slot_.get(), "on_room_media_preview_override_updated",
          [&](IEventHandler& h) { h.on_room_media_preview_override_updated(text(room_id), text(override_json)); });
}

void EventHandlerBridge::on_room_security_state_ready(RequestId request_id,
                                                      const RoomSecurityStateFfi& state) const noexcept {
  deliver(slot_.get(), "on_room_security_state_ready",
          [&](IEventHandler& h) { h.on_room_security_state_ready(request_id, morvane::from_ffi(state)); });
}

void EventHandlerBridge::on_extended_profile_ready(RequestId request_id, std::string_view profile_json) const noexcept {
  deliver(slot_.get(), "on_extended_profile_ready",
          [&](IEventHandler& h) { h.on_extended_profile_ready(request_id, text(profile_json)); });
}

void EventHandlerBridge::on_mutual_rooms_ready(RequestId request_id, std::string_view rooms_json) const noexcept {
  deliver(slot_.get(), "on_mutual_rooms_ready",
          [&](IEventHandler& h) { h.on_mutual_rooms_ready(request_id, text(rooms_json)); });
}

// --- Calls ------------------------------------------------------------------------

void EventHandlerBridge::on_rtc_invitation(std::string_view room_id, std::string_view call_id, std::string_view sender,
                                           std::string_view intent, std::uint64_t lifetime_ms,
                                           std::string_view event_id) const noexcept {
  deliver(slot_.get(), "on_rtc_invitation", [&](IEventHandler& h) {
    h.on_call_invitation(text(room_id), text(call_id), text(sender), text(intent), lifetime_ms, text(event_id));
  });
}

void EventHandlerBridge::on_rtc_participant_joined(std::uint64_t call_session_id,
                                                   const RtcParticipantInfo& participant) const noexcept {
  deliver(slot_.get(), "on_rtc_participant_joined",
          [&](IEventHandler& h) { h.on_call_participant_joined(call_session_id, morvane::from_ffi(participant)); });
}

void EventHandlerBridge::on_rtc_participant_left(std::uint64_t call_session_id,
                                                 std::string_view participant_id) const noexcept {
  deliver(slot_.get(), "on_rtc_participant_left",
          [&](IEventHandler& h) { h.on_call_participant_left(call_session_id, text(participant_id)); });
}

void EventHandlerBridge::on_rtc_participant_updated(std::uint64_t call_session_id,
                                                    const RtcParticipantInfo& participant) const noexcept {
  deliver(slot_.get(), "on_rtc_participant_updated",
          [&](IEventHandler& h) { h.on_call_participant_updated(call_session_id, morvane::from_ffi(participant)); });
}

void EventHandlerBridge::on_rtc_session_ended(std::uint64_t call_session_id, std::string_view reason) const noexcept {
  deliver(slot_.get(), "on_rtc_session_ended",
          [&](IEventHandler& h) { h.on_call_ended(call_session_id, text(reason)); });
}

void EventHandlerBridge::on_rtc_video_frame(std::uint64_t call_session_id, std::string_view participant_id,
                                            std::uint32_t width, std::uint32_t height, ByteView pixels) const noexcept {
  deliver(slot_.get(), "on_rtc_video_frame", [&](IEventHandler& h) {
    h.on_call_video_frame(call_session_id, text(participant_id), width, height, pixels.data(), pixels.size());
  });
}

void EventHandlerBridge::on_rtc_screen_frame(std::uint64_t call_session_id, std::string_view participant_id,
                                             std::uint32_t width, std::uint32_t height,
                                             ByteView pixels) const noexcept {
  deliver(slot_.get(), "on_rtc_screen_frame", [&](IEventHandler& h) {
    h.on_call_screen_frame(call_session_id, text(participant_id), width, height, pixels.data(), pixels.size());
  });
}

void EventHandlerBridge::on_rtc_audio_frame(std::uint64_t call_session_id, std::string_view participant_id,
                                            std::span<const std::int16_t> samples, std::uint32_t sample_rate,
                                            std::uint32_t channel_count) const noexcept {
  deliver(slot_.get(), "on_rtc_audio_frame", [&](IEventHandler& h) {
    h.on_call_audio_frame(call_session_id, text(participant_id), samples.data(), samples.size(), sample_rate,
                          channel_count);
  });
}

}  // namespace morvane_ffi
