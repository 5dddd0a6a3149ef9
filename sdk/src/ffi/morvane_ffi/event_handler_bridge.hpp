#pragma once

// The callback object through which the engine reports to the application.
//
// The engine owns each bridge once it is handed over and calls it from its own
// threads (a runtime worker, or the application thread of a blocking call that
// reports progress). Texts, views and records passed in are valid only during
// the call. No callback throws.
//
// The member functions are declared here and defined in the application
// library: each takes the shared lock of the bridge's slot, converts the
// engine's records into the application's own and calls the attached
// morvane::IEventHandler. A program that links the engine therefore links the
// application library too.

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "morvane_ffi/callback_records.hpp"
#include "morvane_ffi/room_records.hpp"
#include "morvane_ffi/server_info.hpp"
#include "morvane_ffi/shared_records.hpp"
#include "morvane_ffi/timeline_event.hpp"
#include "morvane_ffi/values.hpp"

namespace morvane {
class IEventHandler;
}  // namespace morvane

namespace morvane_ffi {

// Names the handler that bridges of one attachment deliver to. The facade
// makes one per attached handler and shares it with every bridge it hands to
// the engine. Destroying a slot never touches the handler.
class HandlerSlot {
 public:
  // The slot starts attached to `handler` (non-owning).
  explicit HandlerSlot(morvane::IEventHandler* handler) noexcept;
  HandlerSlot(const HandlerSlot&) = delete;
  HandlerSlot& operator=(const HandlerSlot&) = delete;

  // Waits until every callback running on this slot has returned, then clears
  // the handler, so nothing reaches it afterwards and it may be destroyed. A
  // slot is never re-attached. Must not be called from inside a callback of
  // this slot. Throws std::system_error only if the lock reports a deadlock.
  void detach();

  // Callbacks hold `mutex` shared for the whole handler call; `handler` is
  // read and written under it and is empty once the slot is detached.
  std::shared_mutex mutex;
  morvane::IEventHandler* handler = nullptr;
};

class EventHandlerBridge final {
 public:
  explicit EventHandlerBridge(std::shared_ptr<HandlerSlot> slot) noexcept;

  // Timeline of a room. Indices are positions in the engine's list of the
  // timeline.
  void on_timeline_reset(std::string_view room_id, const std::vector<TimelineEvent>& events) const noexcept;
  void on_message_inserted(std::string_view room_id, std::uint64_t index, const TimelineEvent& event) const noexcept;
  void on_message_updated(std::string_view room_id, std::uint64_t index, const TimelineEvent& event) const noexcept;
  void on_message_removed(std::string_view room_id, std::uint64_t index) const noexcept;
  void on_messages_prepended(std::string_view room_id, const std::vector<TimelineEvent>& events) const noexcept;
  void on_messages_appended(std::string_view room_id, const std::vector<TimelineEvent>& events) const noexcept;
  // Index i belongs to event i; both vectors must be of the same length.
  void on_messages_updated_batch(std::string_view room_id, const std::vector<std::uint64_t>& indices,
                                 const std::vector<TimelineEvent>& events) const noexcept;

  // Timeline of a thread.
  void on_thread_reset(std::string_view room_id, std::string_view thread_root_id,
                       const std::vector<TimelineEvent>& events) const noexcept;
  void on_thread_inserted(std::string_view room_id, std::string_view thread_root_id, std::uint64_t index,
                          const TimelineEvent& event) const noexcept;
  void on_thread_updated(std::string_view room_id, std::string_view thread_root_id, std::uint64_t index,
                         const TimelineEvent& event) const noexcept;
  void on_thread_removed(std::string_view room_id, std::string_view thread_root_id, std::uint64_t index) const noexcept;
  void on_thread_messages_prepended(std::string_view room_id, std::string_view thread_root_id,
                                    const std::vector<TimelineEvent>& events) const noexcept;
  void on_thread_messages_appended(std::string_view room_id, std::string_view thread_root_id,
                                   const std::vector<TimelineEvent>& events) const noexcept;

  // Room lists.
  void on_rooms_updated(const std::vector<RoomInfo>& rooms) const noexcept;
  void on_invites_updated(const std::vector<InviteInfo>& invites) const noexcept;
  void on_my_knocks_updated(const std::vector<KnockedRoomInfo>& knocks) const noexcept;

  // Sync, session and encryption progress. `soft_logout` is set only with
  // "sync_auth_error".
  void on_error(std::string_view code, std::string_view message, bool soft_logout) const noexcept;
  // The serialised session envelope after a token refresh; it holds tokens.
  void on_session_refreshed(std::string_view session_json) const noexcept;
  void on_backup_progress(const BackupProgress& progress) const noexcept;
  void on_enable_recovery_progress(std::uint8_t step, std::string_view text, std::uint32_t count_1,
                                   std::uint32_t count_2) const noexcept;
  void on_crypto_reset_result(bool ok, std::string_view message) const noexcept;
  void on_room_list_state(std::uint8_t state) const noexcept;
  void on_inflight_changed(std::uint32_t count) const noexcept;
  // Never sent; delivers nothing.
  void on_inflight_changed_debug(std::uint32_t count, std::string_view text) const noexcept;
  void on_image_packs_updated() const noexcept;
  void on_threads_updated(std::string_view room_id) const noexcept;
  void on_knock_requests_updated(std::string_view room_id) const noexcept;
  void on_bot_commands_updated(std::string_view room_id) const noexcept;

  // Answers to operations that carry a request id, and media streams.
  void on_media_ready(RequestId request_id, ByteView bytes) const noexcept;
  // State 0: a data chunk of a stream of `total` bytes; any other state ends
  // the stream, with no bytes and total 0.
  void on_media_chunk(RequestId request_id, ByteView bytes, std::uint8_t state, std::uint64_t total) const noexcept;
  void on_url_preview_ready(RequestId request_id, std::string_view preview_json) const noexcept;
  void on_gif_results(RequestId request_id, const std::vector<GifResult>& results) const noexcept;
  void on_gif_search_failed(RequestId request_id, std::string_view message) const noexcept;
  void on_forward_done(RequestId request_id) const noexcept;
  void on_forward_failed(RequestId request_id, std::string_view message) const noexcept;
  void on_search_results(RequestId request_id, const std::vector<SearchHit>& hits) const noexcept;
  void on_search_failed(RequestId request_id, std::string_view message) const noexcept;
  void on_room_directory_search_results(RequestId request_id, const std::vector<RoomDirectoryEntryFfi>& entries,
                                        bool more_pages) const noexcept;
  void on_room_directory_search_failed(RequestId request_id, std::string_view message) const noexcept;
  void on_paginate_result(RequestId request_id, bool ok, bool reached_start, bool reached_end,
                          std::string_view error) const noexcept;
  void on_media_view_paginate_result(RequestId request_id, bool ok, bool reached_start, std::uint64_t media_count,
                                     std::string_view error) const noexcept;
  void on_room_media_page(RequestId request_id, const std::vector<MediaIndexRowFfi>& rows, bool more,
                          std::uint64_t next_position) const noexcept;
  void on_room_export_progress(const RoomExportProgressFfi& progress) const noexcept;
  void on_room_export_complete(RequestId request_id, bool ok, bool cancelled, bool reached_start,
                               std::string_view output_path, std::uint64_t events_written, std::uint64_t bytes_written,
                               std::string_view error) const noexcept;
  void on_room_action_complete(RequestId request_id, bool ok, std::string_view result,
                               std::string_view error) const noexcept;
  void on_upload_complete(RequestId request_id, bool ok, std::string_view message) const noexcept;
  void on_upload_progress(RequestId request_id, std::uint64_t bytes_sent, std::uint64_t bytes_total) const noexcept;
  void on_profile_field_result(RequestId request_id, std::string_view field_key, bool ok,
                               std::string_view message) const noexcept;

  // Account data and profile.
  void on_account_prefs_updated(std::string_view prefs_json) const noexcept;
  void on_media_preview_config_updated(std::string_view config_json) const noexcept;
  void on_own_profile_changed(bool has_display_name, std::string_view display_name, bool has_avatar_url,
                              std::string_view avatar_url) const noexcept;
  void on_notification(std::string_view room_id, std::string_view room_name, std::string_view sender_name,
                       std::string_view body, bool highlight, ByteView avatar, ByteView image,
                       std::string_view event_id) const noexcept;

  // Verification and identities.
  void on_verification_request(std::string_view flow_id, std::string_view user_id, std::string_view device_id,
                               bool incoming) const noexcept;
  void on_sas_ready(std::string_view flow_id, const VerificationSas& sas) const noexcept;
  void on_verification_done(std::string_view flow_id) const noexcept;
  void on_verification_cancelled(std::string_view flow_id, std::string_view reason) const noexcept;
  void on_verification_state_changed(bool verified) const noexcept;
  void on_recovery_state_changed(std::uint8_t state) const noexcept;
  void on_typing_changed(std::string_view room_id, const std::vector<std::string>& user_ids) const noexcept;
  void on_user_identities_changed(const std::vector<std::string>& user_ids) const noexcept;
  // Three parallel lists; the user ids decide how many warnings there are.
  // Kind 2: a verified identity changed; any other kind: an identity changed.
  void on_identity_status_changed(std::string_view room_id, const std::vector<std::string>& user_ids,
                                  const std::vector<std::string>& display_names,
                                  const std::vector<std::uint8_t>& kinds) const noexcept;
  // 1 online, 2 unavailable, anything else offline.
  void on_presence_changed(std::string_view user_id, std::uint8_t presence) const noexcept;

  // More answers to operations that carry a request id.
  void on_space_child_summary_ready(RequestId request_id, std::string_view summary_json) const noexcept;
  void on_server_info_ready(RequestId request_id, const ServerInfoFfi& info) const noexcept;
  void on_media_preview_config_ready(RequestId request_id, std::string_view config_json) const noexcept;
  void on_room_preview_override_ready(RequestId request_id, std::string_view override_json) const noexcept;
  void on_room_media_preview_override_updated(std::string_view room_id, std::string_view override_json) const noexcept;
  void on_room_security_state_ready(RequestId request_id, const RoomSecurityStateFfi& state) const noexcept;
  void on_extended_profile_ready(RequestId request_id, std::string_view profile_json) const noexcept;
  void on_mutual_rooms_ready(RequestId request_id, std::string_view rooms_json) const noexcept;

  // Calls. Frames are not copied: a handler that keeps one copies it.
  void on_rtc_invitation(std::string_view room_id, std::string_view call_id, std::string_view sender,
                         std::string_view intent, std::uint64_t lifetime_ms, std::string_view event_id) const noexcept;
  void on_rtc_participant_joined(std::uint64_t call_session_id, const RtcParticipantInfo& participant) const noexcept;
  void on_rtc_participant_left(std::uint64_t call_session_id, std::string_view participant_id) const noexcept;
  void on_rtc_participant_updated(std::uint64_t call_session_id, const RtcParticipantInfo& participant) const noexcept;
  void on_rtc_session_ended(std::uint64_t call_session_id, std::string_view reason) const noexcept;
  // RGBA, rows of width × 4 bytes from the top.
  void on_rtc_video_frame(std::uint64_t call_session_id, std::string_view participant_id, std::uint32_t width,
                          std::uint32_t height, ByteView pixels) const noexcept;
  void on_rtc_screen_frame(std::uint64_t call_session_id, std::string_view participant_id, std::uint32_t width,
                           std::uint32_t height, ByteView pixels) const noexcept;
  // Interleaved samples of all channels.
  void on_rtc_audio_frame(std::uint64_t call_session_id, std::string_view participant_id,
                          std::span<const std::int16_t> samples, std::uint32_t sample_rate,
                          std::uint32_t channel_count) const noexcept;

 private:
  std::shared_ptr<HandlerSlot> slot_;
};

}  // namespace morvane_ffi
