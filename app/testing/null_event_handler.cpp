#include "app/testing/null_event_handler.hpp"

namespace morvane::testing {

void NullEventHandler::on_timeline_reset(const std::string& /*room_id*/,
                                         std::vector<std::unique_ptr<Event>> /*events*/) {}
void NullEventHandler::on_message_inserted(const std::string& /*room_id*/, std::uint64_t /*index*/,
                                           std::unique_ptr<Event> /*event*/) {}
void NullEventHandler::on_message_updated(const std::string& /*room_id*/, std::uint64_t /*index*/,
                                          std::unique_ptr<Event> /*event*/) {}
void NullEventHandler::on_message_removed(const std::string& /*room_id*/, std::uint64_t /*index*/) {}
void NullEventHandler::on_messages_prepended(const std::string& /*room_id*/,
                                             std::vector<std::unique_ptr<Event>> /*events*/) {}
void NullEventHandler::on_messages_appended(const std::string& /*room_id*/,
                                            std::vector<std::unique_ptr<Event>> /*events*/) {}
void NullEventHandler::on_messages_updated_batch(const std::string& /*room_id*/, std::vector<std::uint64_t> /*indices*/,
                                                 std::vector<std::unique_ptr<Event>> /*events*/) {}
void NullEventHandler::on_thread_reset(const std::string& /*room_id*/, const std::string& /*thread_root_id*/,
                                       std::vector<std::unique_ptr<Event>> /*events*/) {}
void NullEventHandler::on_thread_inserted(const std::string& /*room_id*/, const std::string& /*thread_root_id*/,
                                          std::uint64_t /*index*/, std::unique_ptr<Event> /*event*/) {}
void NullEventHandler::on_thread_updated(const std::string& /*room_id*/, const std::string& /*thread_root_id*/,
                                         std::uint64_t /*index*/, std::unique_ptr<Event> /*event*/) {}
void NullEventHandler::on_thread_removed(const std::string& /*room_id*/, const std::string& /*thread_root_id*/,
                                         std::uint64_t /*index*/) {}
void NullEventHandler::on_thread_messages_prepended(const std::string& /*room_id*/,
                                                    const std::string& /*thread_root_id*/,
                                                    std::vector<std::unique_ptr<Event>> /*events*/) {}
void NullEventHandler::on_thread_messages_appended(const std::string& /*room_id*/,
                                                   const std::string& /*thread_root_id*/,
                                                   std::vector<std::unique_ptr<Event>> /*events*/) {}
void NullEventHandler::on_rooms_updated(const std::vector<RoomInfo>& /*rooms*/) {}
void NullEventHandler::on_invites_updated(const std::vector<InviteInfo>& /*invites*/) {}
void NullEventHandler::on_my_knocks_updated(const std::vector<KnockedRoomInfo>& /*knocks*/) {}
void NullEventHandler::on_sync_error(const std::string& /*code*/, const std::string& /*message*/,
                                     bool /*soft_logout*/) {}
void NullEventHandler::on_session_saved(const std::string& /*session_json*/) {}
void NullEventHandler::on_backup_progress(const BackupProgress& /*progress*/) {}
void NullEventHandler::on_enable_recovery_progress(std::uint8_t /*step*/, const std::string& /*text*/,
                                                   std::uint32_t /*count_1*/, std::uint32_t /*count_2*/) {}
void NullEventHandler::on_crypto_reset_result(bool /*ok*/, const std::string& /*message*/) {}
void NullEventHandler::on_room_list_state(RoomListState /*state*/) {}
void NullEventHandler::on_inflight_changed(std::uint32_t /*count*/) {}
void NullEventHandler::on_image_packs_updated() {}
void NullEventHandler::on_threads_updated(const std::string& /*room_id*/) {}
void NullEventHandler::on_knock_requests_updated(const std::string& /*room_id*/) {}
void NullEventHandler::on_media_ready(std::uint64_t /*request_id*/, const std::vector<std::uint8_t>& /*bytes*/) {}
void NullEventHandler::on_media_chunk(std::uint64_t /*request_id*/, const std::vector<std::uint8_t>& /*bytes*/,
                                      std::uint8_t /*state*/, std::uint64_t /*total*/) {}
void NullEventHandler::on_url_preview_ready(std::uint64_t /*request_id*/, const std::string& /*preview_json*/) {}
void NullEventHandler::on_gif_results(std::uint64_t /*request_id*/, const std::vector<GifResult>& /*results*/) {}
void NullEventHandler::on_gif_search_failed(std::uint64_t /*request_id*/, const std::string& /*message*/) {}
void NullEventHandler::on_forward_done(std::uint64_t /*request_id*/) {}
void NullEventHandler::on_forward_failed(std::uint64_t /*request_id*/, const std::string& /*message*/) {}
void NullEventHandler::on_search_results(std::uint64_t /*request_id*/, const std::vector<SearchHit>& /*hits*/) {}
void NullEventHandler::on_search_failed(std::uint64_t /*request_id*/, const std::string& /*message*/) {}
void NullEventHandler::on_room_directory_search_results(std::uint64_t /*request_id*/,
                                                        const std::vector<RoomDirectoryEntry>& /*entries*/,
                                                        bool /*more_pages*/) {}
void NullEventHandler::on_room_directory_search_failed(std::uint64_t /*request_id*/, const std::string& /*message*/) {}
void NullEventHandler::on_paginate_result(std::uint64_t /*request_id*/, bool /*ok*/, bool /*reached_start*/,
                                          bool /*reached_end*/, const std::string& /*error*/) {}
void NullEventHandler::on_media_view_paginate_result(std::uint64_t /*request_id*/, bool /*ok*/, bool /*reached_start*/,
                                                     std::uint64_t /*media_count*/, const std::string& /*error*/) {}
void NullEventHandler::on_room_media_page(std::uint64_t /*request_id*/, const std::vector<MediaIndexRow>& /*rows*/,
                                          bool /*more*/, std::uint64_t /*next_position*/) {}
void NullEventHandler::on_room_export_progress(const RoomExportProgress& /*progress*/) {}
void NullEventHandler::on_room_export_complete(std::uint64_t /*request_id*/, bool /*ok*/, bool /*cancelled*/,
                                               bool /*reached_start*/, const std::string& /*output_path*/,
                                               std::uint64_t /*events_written*/, std::uint64_t /*bytes_written*/,
                                               const std::string& /*error*/) {}
void NullEventHandler::on_room_action_complete(std::uint64_t /*request_id*/, bool /*ok*/, const std::string& /*result*/,
                                               const std::string& /*error*/) {}
void NullEventHandler::on_upload_complete(std::uint64_t /*request_id*/, bool /*ok*/, const std::string& /*message*/) {}
void NullEventHandler::on_upload_progress(std::uint64_t /*request_id*/, std::uint64_t /*bytes_sent*/,
                                          std::uint64_t /*bytes_total*/) {}
void NullEventHandler::on_profile_field_result(std::uint64_t /*request_id*/, const std::string& /*field_key*/,
                                               bool /*ok*/, const std::string& /*message*/) {}
void NullEventHandler::on_account_prefs_updated(const std::string& /*prefs_json*/) {}
void NullEventHandler::on_media_preview_config_updated(const std::string& /*config_json*/) {}
void NullEventHandler::on_own_profile_changed(const std::optional<std::string>& /*display_name*/,
                                              const std::optional<std::string>& /*avatar_url*/) {}
void NullEventHandler::on_notification(const std::string& /*room_id*/, const std::string& /*room_name*/,
                                       const std::string& /*sender_name*/, const std::string& /*body*/,
                                       bool /*highlight*/, const std::vector<std::uint8_t>& /*avatar*/,
                                       const std::vector<std::uint8_t>& /*image*/, const std::string& /*event_id*/) {}
void NullEventHandler::on_verification_request(const std::string& /*flow_id*/, const std::string& /*user_id*/,
                                               const std::string& /*device_id*/, bool /*incoming*/) {}
void NullEventHandler::on_sas_ready(const std::string& /*flow_id*/, VerificationSas /*sas*/) {}
void NullEventHandler::on_verification_done(const std::string& /*flow_id*/) {}
void NullEventHandler::on_verification_cancelled(const std::string& /*flow_id*/, const std::string& /*reason*/) {}
void NullEventHandler::on_verification_state_changed(bool /*verified*/) {}
void NullEventHandler::on_recovery_state_changed(std::uint8_t /*state*/) {}
void NullEventHandler::on_typing_changed(const std::string& /*room_id*/, const std::vector<std::string>& /*user_ids*/) {
}
void NullEventHandler::on_user_identities_changed(const std::vector<std::string>& /*user_ids*/) {}
void NullEventHandler::on_identity_status_changed(const std::string& /*room_id*/,
                                                  const std::vector<IdentityWarning>& /*warnings*/) {}
void NullEventHandler::on_presence_changed(const std::string& /*user_id*/, PresenceState /*presence*/) {}
void NullEventHandler::on_space_child_summary_ready(std::uint64_t /*request_id*/, const std::string& /*summary_json*/) {
}
void NullEventHandler::on_server_info_ready(std::uint64_t /*request_id*/, const ServerInfo& /*info*/) {}
void NullEventHandler::on_media_preview_config_ready(std::uint64_t /*request_id*/, const std::string& /*config_json*/) {
}
void NullEventHandler::on_room_preview_override_ready(std::uint64_t /*request_id*/,
                                                      const std::string& /*override_json*/) {}
void NullEventHandler::on_room_media_preview_override_updated(const std::string& /*room_id*/,
                                                              const std::string& /*override_json*/) {}
void NullEventHandler::on_room_security_state_ready(std::uint64_t /*request_id*/, const RoomSecurityState& /*state*/) {}
void NullEventHandler::on_extended_profile_ready(std::uint64_t /*request_id*/, const std::string& /*profile_json*/) {}
void NullEventHandler::on_mutual_rooms_ready(std::uint64_t /*request_id*/, const std::string& /*rooms_json*/) {}
void NullEventHandler::on_call_invitation(const std::string& /*room_id*/, const std::string& /*call_id*/,
                                          const std::string& /*sender*/, const std::string& /*intent*/,
                                          std::uint64_t /*lifetime_ms*/, const std::string& /*event_id*/) {}
void NullEventHandler::on_call_participant_joined(std::uint64_t /*call_id*/,
                                                  const RtcParticipantInfo& /*participant*/) {}
void NullEventHandler::on_call_participant_left(std::uint64_t /*call_id*/, const std::string& /*participant_id*/) {}
void NullEventHandler::on_call_participant_updated(std::uint64_t /*call_id*/,
                                                   const RtcParticipantInfo& /*participant*/) {}
void NullEventHandler::on_call_ended(std::uint64_t /*call_id*/, const std::string& /*reason*/) {}
void NullEventHandler::on_call_video_frame(std::uint64_t /*call_id*/, const std::string& /*participant_id*/,
                                           std::uint32_t /*width*/, std::uint32_t /*height*/,
                                           const std::uint8_t* /*pixels*/, std::uint64_t /*byte_count*/) {}
void NullEventHandler::on_call_screen_frame(std::uint64_t /*call_id*/, const std::string& /*participant_id*/,
                                            std::uint32_t /*width*/, std::uint32_t /*height*/,
                                            const std::uint8_t* /*pixels*/, std::uint64_t /*byte_count*/) {}
void NullEventHandler::on_call_audio_frame(std::uint64_t /*call_id*/, const std::string& /*participant_id*/,
                                           const std::int16_t* /*samples*/, std::uint64_t /*sample_count*/,
                                           std::uint32_t /*sample_rate*/, std::uint32_t /*channel_count*/) {}

}  // namespace morvane::testing
