#include "client/rtc/sink.hpp"

#include <map>
#include <mutex>
#include <utility>

namespace morvane_sdk_ffi::bridge {

// Hands each call event to the application's callback object; the holder's
// lock keeps it in line with every other callback of the account.
class RtcCxxBridgeSink final : public client::rtc::RtcEventSink {
 public:
  explicit RtcCxxBridgeSink(std::shared_ptr<client::SendHandler> holder) : holder_(std::move(holder)) {}

  void on_invitation(std::string_view room_id, std::string_view call_id, std::string_view sender,
                     std::string_view intent, std::uint64_t lifetime_ms, std::string_view event_id) override {
    with_bridge([&](auto& b) { b.on_rtc_invitation(room_id, call_id, sender, intent, lifetime_ms, event_id); });
  }
  void on_participant_joined(std::uint64_t session_id, const morvane_ffi::RtcParticipantInfo& info) override {
    with_bridge([&](auto& b) { b.on_rtc_participant_joined(session_id, info); });
  }
  void on_participant_left(std::uint64_t session_id, std::string_view participant_id) override {
    with_bridge([&](auto& b) { b.on_rtc_participant_left(session_id, participant_id); });
  }
  void on_participant_updated(std::uint64_t session_id, const morvane_ffi::RtcParticipantInfo& info) override {
    with_bridge([&](auto& b) { b.on_rtc_participant_updated(session_id, info); });
  }
  void on_session_ended(std::uint64_t session_id, std::string_view reason) override {
    with_bridge([&](auto& b) { b.on_rtc_session_ended(session_id, reason); });
  }
  void on_video_frame(std::uint64_t session_id, std::string_view participant_id, std::uint32_t width,
                      std::uint32_t height, std::vector<std::uint8_t> pixels) override {
    with_bridge([&](auto& b) { b.on_rtc_video_frame(session_id, participant_id, width, height, pixels); });
  }
  void on_screen_frame(std::uint64_t session_id, std::string_view participant_id, std::uint32_t width,
                       std::uint32_t height, std::vector<std::uint8_t> pixels) override {
    with_bridge([&](auto& b) { b.on_rtc_screen_frame(session_id, participant_id, width, height, pixels); });
  }
  void on_audio_frame(std::uint64_t session_id, std::string_view participant_id,
                      std::span<const std::int16_t> samples, std::uint32_t sample_rate,
                      std::uint32_t channels) override {
    with_bridge([&](auto& b) { b.on_rtc_audio_frame(session_id, participant_id, samples, sample_rate, channels); });
  }
  void on_mixed_audio_frame(std::uint64_t session_id, std::string_view participant_id,
                            std::span<const std::int16_t> samples, std::uint32_t sample_rate,
                            std::uint32_t channels) override {
    on_audio_frame(session_id, participant_id, samples, sample_rate, channels);
  }
  bool accepts_participant(std::string_view /*participant_id*/) override { return true; }

 private:
  template <class Call>
  void with_bridge(Call call) {
    std::lock_guard lock(holder_->mutex);
    if (holder_->bridge) call(*holder_->bridge);
  }

  std::shared_ptr<client::SendHandler> holder_;
};

}  // namespace morvane_sdk_ffi::bridge

namespace morvane_sdk_ffi::client::rtc {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<RtcEventSink>, std::less<>> sinks;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

std::shared_ptr<RtcEventSink> make_bridge_sink(std::shared_ptr<SendHandler> holder) {
  return std::make_shared<bridge::RtcCxxBridgeSink>(std::move(holder));
}

void register_sink(const std::string& user_id, std::shared_ptr<RtcEventSink> sink) {
  // Declared before the lock, so the replaced sink is released after it.
  std::shared_ptr<RtcEventSink> earlier;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  earlier = std::exchange(r.sinks[user_id], std::move(sink));
}

void unregister_sink(const std::string& user_id) {
  std::shared_ptr<RtcEventSink> gone;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.sinks.find(user_id); it != r.sinks.end()) {
    gone = std::move(it->second);
    r.sinks.erase(it);
  }
}

void unregister_sink_if(const std::string& user_id, const std::shared_ptr<RtcEventSink>& sink) {
  std::shared_ptr<RtcEventSink> gone;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.sinks.find(user_id); it != r.sinks.end() && it->second == sink) {
    gone = std::move(it->second);
    r.sinks.erase(it);
  }
}

std::shared_ptr<RtcEventSink> sink_for_user(const std::string& user_id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.sinks.find(user_id);
  return it == r.sinks.end() ? nullptr : it->second;
}

std::shared_ptr<RtcEventSink> sink_for_client(const matrix::Client& client) {
  auto user = client.user_id();
  if (!user) return nullptr;
  return sink_for_user(*user);
}

}  // namespace morvane_sdk_ffi::client::rtc
