#pragma once

// Where call events go: one sink per signed-in user, process-wide, so code
// that only has a Matrix client can reach its account's application.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/send_handler.hpp"
#include "matrix/client/client.hpp"
#include "morvane_ffi/callback_records.hpp"

namespace morvane_sdk_ffi::client::rtc {

class RtcEventSink {
 public:
  virtual ~RtcEventSink() = default;

  // A lifetime of 0 withdraws the invitation `event_id` names.
  virtual void on_invitation(std::string_view room_id, std::string_view call_id, std::string_view sender,
                             std::string_view intent, std::uint64_t lifetime_ms, std::string_view event_id) = 0;
  virtual void on_participant_joined(std::uint64_t session_id, const morvane_ffi::RtcParticipantInfo& info) = 0;
  virtual void on_participant_left(std::uint64_t session_id, std::string_view participant_id) = 0;
  virtual void on_participant_updated(std::uint64_t session_id, const morvane_ffi::RtcParticipantInfo& info) = 0;
  virtual void on_session_ended(std::uint64_t session_id, std::string_view reason) = 0;
  virtual void on_video_frame(std::uint64_t session_id, std::string_view participant_id, std::uint32_t width,
                              std::uint32_t height, std::vector<std::uint8_t> pixels) = 0;
  virtual void on_screen_frame(std::uint64_t session_id, std::string_view participant_id, std::uint32_t width,
                               std::uint32_t height, std::vector<std::uint8_t> pixels) = 0;
  virtual void on_audio_frame(std::uint64_t session_id, std::string_view participant_id,
                              std::span<const std::int16_t> samples, std::uint32_t sample_rate,
                              std::uint32_t channels) = 0;
  virtual void on_mixed_audio_frame(std::uint64_t session_id, std::string_view participant_id,
                                    std::span<const std::int16_t> samples, std::uint32_t sample_rate,
                                    std::uint32_t channels) = 0;
  virtual bool accepts_participant(std::string_view participant_id) = 0;
};

// The sink of a sync start: every event goes to the application's callback
// object in `holder`, under its lock.
std::shared_ptr<RtcEventSink> make_bridge_sink(std::shared_ptr<SendHandler> holder);

// Replaces the sink of `user_id`.
void register_sink(const std::string& user_id, std::shared_ptr<RtcEventSink> sink);
// Forgets the sink of `user_id`; a missing one is no error.
void unregister_sink(const std::string& user_id);
// Forgets the sink of `user_id` only when it is `sink`.
void unregister_sink_if(const std::string& user_id, const std::shared_ptr<RtcEventSink>& sink);
std::shared_ptr<RtcEventSink> sink_for_user(const std::string& user_id);
// The sink of the client's account; none without a user id or a sink.
std::shared_ptr<RtcEventSink> sink_for_client(const matrix::Client& client);

}  // namespace morvane_sdk_ffi::client::rtc
