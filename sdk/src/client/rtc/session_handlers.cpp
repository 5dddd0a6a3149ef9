#include "client/rtc/session_handlers.hpp"

#include <algorithm>
#include <limits>

#include "client/rtc/invites.hpp"
#include "client/rtc/members.hpp"
#include "client/rtc/model.hpp"
#include "client/rtc/signaling.hpp"
#include "client/rtc/sink.hpp"
#include "client/rtc/sticky.hpp"

namespace morvane_sdk_ffi::client::rtc::session {

namespace {

using nlohmann::json;

constexpr std::uint64_t kMaxSafeMs = (std::uint64_t{1} << 53) - 1;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool is_redacted(const json& raw) {
  auto unsigned_part = raw.find("unsigned");
  return unsigned_part != raw.end() && unsigned_part->is_object() && unsigned_part->contains("redacted_because");
}

void handle_ring(matrix::Client& client, const matrix::RoomTimelineEvent& event, bool stable) {
  if (!event.room) return;
  auto ring = ring_of(event, stable, client.user_id(), sticky::now_ms());
  if (!ring) return;
  if (signaling::is_call_room(*event.room)) return;
  if (sticky::ignored_users(client).contains(event.sender)) return;
  if (!invites::claim_legacy_ring(*event.room, event.event_id)) return;
  if (auto sink = sink_for_client(client))
    sink->on_invitation(event.room_id, kRingCallId, event.sender, ring->intent, ring->lifetime_ms, event.event_id);
}

void handle_legacy_member(matrix::Client& client, const matrix::RoomStateEvent& event) {
  const auto session = client.session();
  if (!session || session->user_id.empty() || session->device_id.empty()) return;
  if (is_redacted(event.raw)) return;
  std::uint64_t origin = 0;
  if (auto ts = event.raw.find("origin_server_ts"); ts != event.raw.end())
    origin = json_u64(*ts).value_or(0);
  const auto live = members::members_from_event_json(event.content, event.state_key, event.sender, origin,
                                                     members::DeviceKey{session->user_id, session->device_id},
                                                     sticky::now_ms());
  if (live.empty()) return;
  if (sticky::ignored_users(client).contains(event.sender)) return;
  // Only a hint to refresh the call banners: no lifetime, no event id.
  if (auto sink = sink_for_client(client))
    sink->on_invitation(event.room_id, legacy_call_id(event.content), event.sender, "", 0, "");
}

}  // namespace

std::optional<Ring> ring_of(const matrix::RoomTimelineEvent& event, bool stable,
                            const std::optional<std::string>& own_user_id, std::uint64_t now_ms) {
  if (event.redacted || is_redacted(event.raw)) return std::nullopt;
  if (own_user_id && event.sender == *own_user_id) return std::nullopt;
  auto content = read_notification_content(event.content);
  if (!content || content->notification_type != "ring") return std::nullopt;

  std::uint64_t expiry = 0;
  if (stable) {
    const auto origin = static_cast<std::uint64_t>(std::max<std::int64_t>(event.origin_server_ts, 0));
    const auto skew = content->sender_ts > origin ? content->sender_ts - origin : origin - content->sender_ts;
    const auto start = skew > kStableSkewMs ? origin : content->sender_ts;
    expiry = std::min(saturating_add(start, content->lifetime), kMaxSafeMs);
  } else {
    expiry = saturating_add(content->sender_ts, content->lifetime);
  }
  const auto remaining = now_ms == 0 ? expiry : (expiry > now_ms ? expiry - now_ms : 0);
  if (remaining == 0) return std::nullopt;

  Ring out;
  out.lifetime_ms = std::min(remaining, kMaxRingLifetimeMs);
  const auto intent = content->call_intent.value_or("");
  out.intent = stable ? (intent == "audio" || intent == "video" ? intent : "") : intent;
  return out;
}

std::string legacy_call_id(const json& content) {
  if (!content.is_object()) return {};
  if (auto id = content.find("call_id"); id != content.end() && id->is_string()) return id->get<std::string>();
  const auto pointer = json::json_pointer("/memberships/0/call_id");
  if (content.contains(pointer)) {
    const auto& id = content.at(pointer);
    if (id.is_string()) return id.get<std::string>();
  }
  return {};
}

std::vector<matrix::EventHandlerHandle> register_rtc_notification_handler(std::shared_ptr<matrix::Client> client) {
  std::vector<matrix::EventHandlerHandle> handles;
  std::weak_ptr<matrix::Client> weak = client;
  for (bool stable : {true, false}) {
    handles.push_back(client->event_handlers().add_timeline_handler(
        stable ? kStableNotificationEventType : kNotificationEventType, false,
        [weak, stable](const matrix::RoomTimelineEvent& event) {
          if (auto c = weak.lock()) handle_ring(*c, event, stable);
        }));
  }
  return handles;
}

matrix::EventHandlerHandle register_msc3401_invitation_handler(std::shared_ptr<matrix::Client> client) {
  std::weak_ptr<matrix::Client> weak = client;
  return client->event_handlers().add_state_handler(kLegacyMemberEventType,
                                                    [weak](const matrix::RoomStateEvent& event) {
                                                      if (auto c = weak.lock()) handle_legacy_member(*c, event);
                                                    });
}

}  // namespace morvane_sdk_ffi::client::rtc::session
