#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/event_handler.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"

namespace morvane {
namespace {

// Notes the name of every operation the bridge calls.
class NameRecorder : public IEventHandler {
 public:
  std::vector<std::string> names;

  void on_timeline_reset(const std::string& /*room_id*/, std::vector<std::unique_ptr<Event>> /*events*/) override {
    names.emplace_back("on_timeline_reset");
  }
  void on_message_inserted(const std::string& /*room_id*/, std::uint64_t /*index*/,
                           std::unique_ptr<Event> /*event*/) override {
    names.emplace_back("on_message_inserted");
  }
  void on_message_updated(const std::string& /*room_id*/, std::uint64_t /*index*/,
                          std::unique_ptr<Event> /*event*/) override {
    names.emplace_back("on_message_updated");
  }
  void on_message_removed(const std::string& /*room_id*/, std::uint64_t /*index*/) override {
    names.emplace_back("on_message_removed");
  }
  void on_messages_prepended(const std::string& /*room_id*/, std::vector<std::unique_ptr<Event>> /*events*/) override {
    names.emplace_back("on_messages_prepended");
  }
  void on_messages_appended(const std::string& /*room_id*/, std::vector<std::unique_ptr<Event>> /*events*/) override {
    names.emplace_back("on_messages_appended");
  }
  void on_messages_updated_batch(const std::string& /*room_id*/, std::vector<std::uint64_t> /*indices*/,
                                 std::vector<std::unique_ptr<Event>> /*events*/) override {
    names.emplace_back("on_messages_updated_batch");
  }
  void on_thread_reset(const std::string& /*room_id*/, const std::string& /*thread_root_id*/,
                       std::vector<std::unique_ptr<Event>> /*events*/) override {
    names.emplace_back("on_thread_reset");
  }
  void on_thread_inserted(const std::string& /*room_id*/, const std::string& /*thread_root_id*/,
                          std::uint64_t /*index*/, std::unique_ptr<Event> /*event*/) override {
    names.emplace_back("on_thread_inserted");
  }
  void on_thread_updated(const std::string& /*room_id*/, const std::string& /*thread_root_id*/, std::uint64_t /*index*/,
                         std::unique_ptr<Event> /*event*/) override {
    names.emplace_back("on_thread_updated");
  }
  void on_thread_removed(const std::string& /*room_id*/, const std::string& /*thread_root_id*/,
                         std::uint64_t /*index*/) override {
    names.emplace_back("on_thread_removed");
  }
  void on_thread_messages_prepended(const std::string& /*room_id*/, const std::string& /*thread_root_id*/,
                                    std::vector<std::unique_ptr<Event>> /*events*/) override {
    names.emplace_back("on_thread_messages_prepended");
  }
  void on_thread_messages_appended(const std::string& /*room_id*/, const std::string& /*thread_root_id*/,
                                   std::vector<std::unique_ptr<Event>> /*events*/) override {
    names.emplace_back("on_thread_messages_appended");
  }
  void on_rooms_updated(const std::vector<RoomInfo>& /*rooms*/) override { names.emplace_back("on_rooms_updated"); }
  void on_invites_updated(const std::vector<InviteInfo>& /*invites*/) override {
    names.emplace_back("on_invites_updated");
  }
  void on_my_knocks_updated(const std::vector<KnockedRoomInfo>& /*knocks*/) override {
    names.emplace_back("on_my_knocks_updated");
  }
  void on_sync_error(const std::string& /*code*/, const std::string& /*message*/, bool /*soft_logout*/) override {
    names.emplace_back("on_sync_error");
  }
  void on_session_saved(const std::string& /*session_json*/) override { names.emplace_back("on_session_saved"); }
  void on_backup_progress(const BackupProgress& /*progress*/) override { names.emplace_back("on_backup_progress"); }
  void on_enable_recovery_progress(std::uint8_t /*step*/, const std::string& /*text*/, std::uint32_t /*count_1*/,
                                   std::uint32_t /*count_2*/) override {
    names.emplace_back("on_enable_recovery_progress");
  }
  void on_crypto_reset_result(bool /*ok*/, const std::string& /*message*/) override {
    names.emplace_back("on_crypto_reset_result");
  }
  void on_room_list_state(RoomListState /*state*/) override { names.emplace_back("on_room_list_state"); }
  void on_inflight_changed(std::uint32_t /*count*/) override { names.emplace_back("on_inflight_changed"); }
  void on_image_packs_updated() override { names.emplace_back("on_image_packs_updated"); }
  void on_threads_updated(const std::string& /*room_id*/) override { names.emplace_back("on_threads_updated"); }
  void on_knock_requests_updated(const std::string& /*room_id*/) override {
    names.emplace_back("on_knock_requests_updated");
  }
  void on_media_ready(std::uint64_t /*request_id*/, const std::vector<std::uint8_t>& /*bytes*/) override {
    names.emplace_back("on_media_ready");
  }
  void on_media_chunk(std::uint64_t /*request_id*/, const std::vector<std::uint8_t>& /*bytes*/, std::uint8_t /*state*/,
                      std::uint64_t /*total*/) override {
    names.emplace_back("on_media_chunk");
  }
  void on_url_preview_ready(std::uint64_t /*request_id*/, const std::string& /*preview_json*/) override {
    names.emplace_back("on_url_preview_ready");
  }
  void on_gif_results(std::uint64_t /*request_id*/, const std::vector<GifResult>& /*results*/) override {
    names.emplace_back("on_gif_results");
  }
  void on_gif_search_failed(std::uint64_t /*request_id*/, const std::string& /*message*/) override {
    names.emplace_back("on_gif_search_failed");
  }
  void on_forward_done(std::uint64_t /*request_id*/) override { names.emplace_back("on_forward_done"); }
  void on_forward_failed(std::uint64_t /*request_id*/, const std::string& /*message*/) override {
    names.emplace_back("on_forward_failed");
  }
  void on_search_results(std::uint64_t /*request_id*/, const std::vector<SearchHit>& /*hits*/) override {
    names.emplace_back("on_search_results");
  }
  void on_search_failed(std::uint64_t /*request_id*/, const std::string& /*message*/) override {
    names.emplace_back("on_search_failed");
  }
  void on_room_directory_search_results(std::uint64_t /*request_id*/,
                                        const std::vector<RoomDirectoryEntry>& /*entries*/,
                                        bool /*more_pages*/) override {
    names.emplace_back("on_room_directory_search_results");
  }
  void on_room_directory_search_failed(std::uint64_t /*request_id*/, const std::string& /*message*/) override {
    names.emplace_back("on_room_directory_search_failed");
  }
  void on_paginate_result(std::uint64_t /*request_id*/, bool /*ok*/, bool /*reached_start*/, bool /*reached_end*/,
                          const std::string& /*error*/) override {
    names.emplace_back("on_paginate_result");
  }
  void on_media_view_paginate_result(std::uint64_t /*request_id*/, bool /*ok*/, bool /*reached_start*/,
                                     std::uint64_t /*media_count*/, const std::string& /*error*/) override {
    names.emplace_back("on_media_view_paginate_result");
  }
  void on_room_media_page(std::uint64_t /*request_id*/, const std::vector<MediaIndexRow>& /*rows*/, bool /*more*/,
                          std::uint64_t /*next_position*/) override {
    names.emplace_back("on_room_media_page");
  }
  void on_room_export_progress(const RoomExportProgress& /*progress*/) override {
    names.emplace_back("on_room_export_progress");
  }
  void on_room_export_complete(std::uint64_t /*request_id*/, bool /*ok*/, bool /*cancelled*/, bool /*reached_start*/,
                               const std::string& /*output_path*/, std::uint64_t /*events_written*/,
                               std::uint64_t /*bytes_written*/, const std::string& /*error*/) override {
    names.emplace_back("on_room_export_complete");
  }
  void on_room_action_complete(std::uint64_t /*request_id*/, bool /*ok*/, const std::string& /*result*/,
                               const std::string& /*error*/) override {
    names.emplace_back("on_room_action_complete");
  }
  void on_upload_complete(std::uint64_t /*request_id*/, bool /*ok*/, const std::string& /*message*/) override {
    names.emplace_back("on_upload_complete");
  }
  void on_upload_progress(std::uint64_t /*request_id*/, std::uint64_t /*bytes_sent*/,
                          std::uint64_t /*bytes_total*/) override {
    names.emplace_back("on_upload_progress");
  }
  void on_profile_field_result(std::uint64_t /*request_id*/, const std::string& /*field_key*/, bool /*ok*/,
                               const std::string& /*message*/) override {
    names.emplace_back("on_profile_field_result");
  }
  void on_account_prefs_updated(const std::string& /*prefs_json*/) override {
    names.emplace_back("on_account_prefs_updated");
  }
  void on_media_preview_config_updated(const std::string& /*config_json*/) override {
    names.emplace_back("on_media_preview_config_updated");
  }
  void on_own_profile_changed(const std::optional<std::string>& /*display_name*/,
                              const std::optional<std::string>& /*avatar_url*/) override {
    names.emplace_back("on_own_profile_changed");
  }
  void on_notification(const std::string& /*room_id*/, const std::string& /*room_name*/,
                       const std::string& /*sender_name*/, const std::string& /*body*/, bool /*highlight*/,
                       const std::vector<std::uint8_t>& /*avatar*/, const std::vector<std::uint8_t>& /*image*/,
                       const std::string& /*event_id*/) override {
    names.emplace_back("on_notification");
  }
  void on_verification_request(const std::string& /*flow_id*/, const std::string& /*user_id*/,
                               const std::string& /*device_id*/, bool /*incoming*/) override {
    names.emplace_back("on_verification_request");
  }
  void on_sas_ready(const std::string& /*flow_id*/, VerificationSas /*sas*/) override {
    names.emplace_back("on_sas_ready");
  }
  void on_verification_done(const std::string& /*flow_id*/) override { names.emplace_back("on_verification_done"); }
  void on_verification_cancelled(const std::string& /*flow_id*/, const std::string& /*reason*/) override {
    names.emplace_back("on_verification_cancelled");
  }
  void on_verification_state_changed(bool /*verified*/) override {
    names.emplace_back("on_verification_state_changed");
  }
  void on_recovery_state_changed(std::uint8_t /*state*/) override { names.emplace_back("on_recovery_state_changed"); }
  void on_typing_changed(const std::string& /*room_id*/, const std::vector<std::string>& /*user_ids*/) override {
    names.emplace_back("on_typing_changed");
  }
  void on_user_identities_changed(const std::vector<std::string>& /*user_ids*/) override {
    names.emplace_back("on_user_identities_changed");
  }
  void on_identity_status_changed(const std::string& /*room_id*/,
                                  const std::vector<IdentityWarning>& /*warnings*/) override {
    names.emplace_back("on_identity_status_changed");
  }
  void on_presence_changed(const std::string& /*user_id*/, PresenceState /*presence*/) override {
    names.emplace_back("on_presence_changed");
  }
  void on_space_child_summary_ready(std::uint64_t /*request_id*/, const std::string& /*summary_json*/) override {
    names.emplace_back("on_space_child_summary_ready");
  }
  void on_server_info_ready(std::uint64_t /*request_id*/, const ServerInfo& /*info*/) override {
    names.emplace_back("on_server_info_ready");
  }
  void on_media_preview_config_ready(std::uint64_t /*request_id*/, const std::string& /*config_json*/) override {
    names.emplace_back("on_media_preview_config_ready");
  }
  void on_room_preview_override_ready(std::uint64_t /*request_id*/, const std::string& /*override_json*/) override {
    names.emplace_back("on_room_preview_override_ready");
  }
  void on_room_media_preview_override_updated(const std::string& /*room_id*/,
                                              const std::string& /*override_json*/) override {
    names.emplace_back("on_room_media_preview_override_updated");
  }
  void on_room_security_state_ready(std::uint64_t /*request_id*/, const RoomSecurityState& /*state*/) override {
    names.emplace_back("on_room_security_state_ready");
  }
  void on_extended_profile_ready(std::uint64_t /*request_id*/, const std::string& /*profile_json*/) override {
    names.emplace_back("on_extended_profile_ready");
  }
  void on_mutual_rooms_ready(std::uint64_t /*request_id*/, const std::string& /*rooms_json*/) override {
    names.emplace_back("on_mutual_rooms_ready");
  }
  void on_call_invitation(const std::string& /*room_id*/, const std::string& /*call_id*/, const std::string& /*sender*/,
                          const std::string& /*intent*/, std::uint64_t /*lifetime_ms*/,
                          const std::string& /*event_id*/) override {
    names.emplace_back("on_call_invitation");
  }
  void on_call_participant_joined(std::uint64_t /*call_id*/, const RtcParticipantInfo& /*participant*/) override {
    names.emplace_back("on_call_participant_joined");
  }
  void on_call_participant_left(std::uint64_t /*call_id*/, const std::string& /*participant_id*/) override {
    names.emplace_back("on_call_participant_left");
  }
  void on_call_participant_updated(std::uint64_t /*call_id*/, const RtcParticipantInfo& /*participant*/) override {
    names.emplace_back("on_call_participant_updated");
  }
  void on_call_ended(std::uint64_t /*call_id*/, const std::string& /*reason*/) override {
    names.emplace_back("on_call_ended");
  }
  void on_call_video_frame(std::uint64_t /*call_id*/, const std::string& /*participant_id*/, std::uint32_t /*width*/,
                           std::uint32_t /*height*/, const std::uint8_t* /*pixels*/,
                           std::uint64_t /*byte_count*/) override {
    names.emplace_back("on_call_video_frame");
  }
  void on_call_screen_frame(std::uint64_t /*call_id*/, const std::string& /*participant_id*/, std::uint32_t /*width*/,
                            std::uint32_t /*height*/, const std::uint8_t* /*pixels*/,
                            std::uint64_t /*byte_count*/) override {
    names.emplace_back("on_call_screen_frame");
  }
  void on_call_audio_frame(std::uint64_t /*call_id*/, const std::string& /*participant_id*/,
                           const std::int16_t* /*samples*/, std::uint64_t /*sample_count*/,
                           std::uint32_t /*sample_rate*/, std::uint32_t /*channel_count*/) override {
    names.emplace_back("on_call_audio_frame");
  }
  void on_inflight_changed_debug(std::uint32_t /*count*/, std::string /*text*/) override {
    names.emplace_back("on_inflight_changed_debug");
  }
  void on_bot_commands_updated(const std::string& /*room_id*/) override {
    names.emplace_back("on_bot_commands_updated");
  }
};

struct Route {
  const char* engine_name;
  std::function<void(const morvane_ffi::EventHandlerBridge&)> call;
  // Empty: the callback reaches no operation.
  const char* handler_name;
};

// Every engine callback, in slot order, with the operation it must reach.
std::vector<Route> all_routes() {
  using B = const morvane_ffi::EventHandlerBridge&;
  const std::vector<morvane_ffi::TimelineEvent> one(1);
  const morvane_ffi::TimelineEvent ev;
  const std::vector<std::string> ids{"@a:hs"};
  const std::int16_t samples[2] = {1, 2};
  const std::uint8_t px[4] = {1, 2, 3, 4};
  return {
      {"on_timeline_reset", [=](B b) { b.on_timeline_reset("!r", one); }, "on_timeline_reset"},
      {"on_message_inserted", [=](B b) { b.on_message_inserted("!r", 0, ev); }, "on_message_inserted"},
      {"on_message_updated", [=](B b) { b.on_message_updated("!r", 0, ev); }, "on_message_updated"},
      {"on_message_removed", [=](B b) { b.on_message_removed("!r", 0); }, "on_message_removed"},
      {"on_messages_prepended", [=](B b) { b.on_messages_prepended("!r", one); }, "on_messages_prepended"},
      {"on_messages_appended", [=](B b) { b.on_messages_appended("!r", one); }, "on_messages_appended"},
      {"on_messages_updated_batch", [=](B b) { b.on_messages_updated_batch("!r", {0}, one); },
       "on_messages_updated_batch"},
      {"on_thread_reset", [=](B b) { b.on_thread_reset("!r", "$t", one); }, "on_thread_reset"},
      {"on_thread_inserted", [=](B b) { b.on_thread_inserted("!r", "$t", 0, ev); }, "on_thread_inserted"},
      {"on_thread_updated", [=](B b) { b.on_thread_updated("!r", "$t", 0, ev); }, "on_thread_updated"},
      {"on_thread_removed", [=](B b) { b.on_thread_removed("!r", "$t", 0); }, "on_thread_removed"},
      {"on_thread_messages_prepended", [=](B b) { b.on_thread_messages_prepended("!r", "$t", one); },
       "on_thread_messages_prepended"},
      {"on_thread_messages_appended", [=](B b) { b.on_thread_messages_appended("!r", "$t", one); },
       "on_thread_messages_appended"},
      {"on_rooms_updated", [=](B b) { b.on_rooms_updated({}); }, "on_rooms_updated"},
      {"on_invites_updated", [=](B b) { b.on_invites_updated({}); }, "on_invites_updated"},
      {"on_my_knocks_updated", [=](B b) { b.on_my_knocks_updated({}); }, "on_my_knocks_updated"},
      {"on_error", [=](B b) { b.on_error("sync_error", "m", false); }, "on_sync_error"},
      {"on_session_refreshed", [=](B b) { b.on_session_refreshed("{}"); }, "on_session_saved"},
      {"on_backup_progress", [=](B b) { b.on_backup_progress({}); }, "on_backup_progress"},
      {"on_enable_recovery_progress", [=](B b) { b.on_enable_recovery_progress(1, "t", 2, 3); },
       "on_enable_recovery_progress"},
      {"on_crypto_reset_result", [=](B b) { b.on_crypto_reset_result(true, ""); }, "on_crypto_reset_result"},
      {"on_room_list_state", [=](B b) { b.on_room_list_state(3); }, "on_room_list_state"},
      {"on_inflight_changed", [=](B b) { b.on_inflight_changed(1); }, "on_inflight_changed"},
      {"on_inflight_changed_debug", [=](B b) { b.on_inflight_changed_debug(1, "x"); }, nullptr},
      {"on_image_packs_updated", [=](B b) { b.on_image_packs_updated(); }, "on_image_packs_updated"},
      {"on_threads_updated", [=](B b) { b.on_threads_updated("!r"); }, "on_threads_updated"},
      {"on_knock_requests_updated", [=](B b) { b.on_knock_requests_updated("!r"); }, "on_knock_requests_updated"},
      {"on_bot_commands_updated", [=](B b) { b.on_bot_commands_updated("!r"); }, "on_bot_commands_updated"},
      {"on_media_ready", [=](B b) { b.on_media_ready(1, {}); }, "on_media_ready"},
      {"on_media_chunk", [=](B b) { b.on_media_chunk(1, {}, 1, 0); }, "on_media_chunk"},
      {"on_url_preview_ready", [=](B b) { b.on_url_preview_ready(1, "{}"); }, "on_url_preview_ready"},
      {"on_gif_results", [=](B b) { b.on_gif_results(1, {}); }, "on_gif_results"},
      {"on_gif_search_failed", [=](B b) { b.on_gif_search_failed(1, "m"); }, "on_gif_search_failed"},
      {"on_forward_done", [=](B b) { b.on_forward_done(1); }, "on_forward_done"},
      {"on_forward_failed", [=](B b) { b.on_forward_failed(1, "m"); }, "on_forward_failed"},
      {"on_search_results", [=](B b) { b.on_search_results(1, {}); }, "on_search_results"},
      {"on_search_failed", [=](B b) { b.on_search_failed(1, "m"); }, "on_search_failed"},
      {"on_room_directory_search_results", [=](B b) { b.on_room_directory_search_results(1, {}, false); },
       "on_room_directory_search_results"},
      {"on_room_directory_search_failed", [=](B b) { b.on_room_directory_search_failed(1, "m"); },
       "on_room_directory_search_failed"},
      {"on_paginate_result", [=](B b) { b.on_paginate_result(1, true, false, false, ""); }, "on_paginate_result"},
      {"on_media_view_paginate_result", [=](B b) { b.on_media_view_paginate_result(1, true, false, 2, ""); },
       "on_media_view_paginate_result"},
      {"on_room_media_page", [=](B b) { b.on_room_media_page(1, {}, false, 0); }, "on_room_media_page"},
      {"on_room_export_progress", [=](B b) { b.on_room_export_progress({}); }, "on_room_export_progress"},
      {"on_room_export_complete", [=](B b) { b.on_room_export_complete(1, true, false, true, "/p", 2, 3, ""); },
       "on_room_export_complete"},
      {"on_room_action_complete", [=](B b) { b.on_room_action_complete(1, true, "r", ""); }, "on_room_action_complete"},
      {"on_upload_complete", [=](B b) { b.on_upload_complete(1, true, "mxc://hs/x"); }, "on_upload_complete"},
      {"on_upload_progress", [=](B b) { b.on_upload_progress(1, 2, 3); }, "on_upload_progress"},
      {"on_profile_field_result", [=](B b) { b.on_profile_field_result(1, "k", true, ""); }, "on_profile_field_result"},
      {"on_account_prefs_updated", [=](B b) { b.on_account_prefs_updated("{}"); }, "on_account_prefs_updated"},
      {"on_media_preview_config_updated", [=](B b) { b.on_media_preview_config_updated("{}"); },
       "on_media_preview_config_updated"},
      {"on_own_profile_changed", [=](B b) { b.on_own_profile_changed(true, "A", false, ""); },
       "on_own_profile_changed"},
      {"on_notification", [=](B b) { b.on_notification("!r", "R", "S", "b", false, {}, {}, "$e"); }, "on_notification"},
      {"on_verification_request", [=](B b) { b.on_verification_request("f", "@u:hs", "D", true); },
       "on_verification_request"},
      {"on_sas_ready", [=](B b) { b.on_sas_ready("f", {}); }, "on_sas_ready"},
      {"on_verification_done", [=](B b) { b.on_verification_done("f"); }, "on_verification_done"},
      {"on_verification_cancelled", [=](B b) { b.on_verification_cancelled("f", "m.user"); },
       "on_verification_cancelled"},
      {"on_verification_state_changed", [=](B b) { b.on_verification_state_changed(true); },
       "on_verification_state_changed"},
      {"on_recovery_state_changed", [=](B b) { b.on_recovery_state_changed(2); }, "on_recovery_state_changed"},
      {"on_typing_changed", [=](B b) { b.on_typing_changed("!r", ids); }, "on_typing_changed"},
      {"on_user_identities_changed", [=](B b) { b.on_user_identities_changed(ids); }, "on_user_identities_changed"},
      {"on_identity_status_changed", [=](B b) { b.on_identity_status_changed("!r", ids, {}, {}); },
       "on_identity_status_changed"},
      {"on_presence_changed", [=](B b) { b.on_presence_changed("@u:hs", 1); }, "on_presence_changed"},
      {"on_space_child_summary_ready", [=](B b) { b.on_space_child_summary_ready(1, "{}"); },
       "on_space_child_summary_ready"},
      {"on_server_info_ready", [=](B b) { b.on_server_info_ready(1, {}); }, "on_server_info_ready"},
      {"on_media_preview_config_ready", [=](B b) { b.on_media_preview_config_ready(1, "{}"); },
       "on_media_preview_config_ready"},
      {"on_room_preview_override_ready", [=](B b) { b.on_room_preview_override_ready(1, "{}"); },
       "on_room_preview_override_ready"},
      {"on_room_media_preview_override_updated", [=](B b) { b.on_room_media_preview_override_updated("!r", "off"); },
       "on_room_media_preview_override_updated"},
      {"on_room_security_state_ready", [=](B b) { b.on_room_security_state_ready(1, {}); },
       "on_room_security_state_ready"},
      {"on_extended_profile_ready", [=](B b) { b.on_extended_profile_ready(1, "{}"); }, "on_extended_profile_ready"},
      {"on_mutual_rooms_ready", [=](B b) { b.on_mutual_rooms_ready(1, "{}"); }, "on_mutual_rooms_ready"},
      {"on_rtc_invitation", [=](B b) { b.on_rtc_invitation("!r", "c", "@s:hs", "i", 30000, "$e"); },
       "on_call_invitation"},
      {"on_rtc_participant_joined", [=](B b) { b.on_rtc_participant_joined(1, {}); }, "on_call_participant_joined"},
      {"on_rtc_participant_left", [=](B b) { b.on_rtc_participant_left(1, "p"); }, "on_call_participant_left"},
      {"on_rtc_participant_updated", [=](B b) { b.on_rtc_participant_updated(1, {}); }, "on_call_participant_updated"},
      {"on_rtc_session_ended", [=](B b) { b.on_rtc_session_ended(1, "hangup"); }, "on_call_ended"},
      {"on_rtc_video_frame", [=](B b) { b.on_rtc_video_frame(1, "p", 1, 1, px); }, "on_call_video_frame"},
      {"on_rtc_screen_frame", [=](B b) { b.on_rtc_screen_frame(1, "p", 1, 1, px); }, "on_call_screen_frame"},
      {"on_rtc_audio_frame", [=](B b) { b.on_rtc_audio_frame(1, "p", samples, 48000, 2); }, "on_call_audio_frame"},
  };
}

TEST(EventHandlerBridgeRoutes, EveryCallbackReachesItsOperation) {
  NameRecorder handler;
  const morvane_ffi::EventHandlerBridge bridge(std::make_shared<morvane_ffi::HandlerSlot>(&handler));
  const auto routes = all_routes();
  ASSERT_EQ(routes.size(), 78u);
  for (const auto& route : routes) {
    handler.names.clear();
    route.call(bridge);
    const std::vector<std::string> expected =
        route.handler_name ? std::vector<std::string>{route.handler_name} : std::vector<std::string>{};
    EXPECT_EQ(handler.names, expected) << route.engine_name;
  }
}

}  // namespace
}  // namespace morvane
