#pragma once

// The call event contents the engine reads and writes (MatrixRTC member,
// slot, invitation, decline; the MSC4075 call notification), with their
// readers. A reader answers none for an unreadable content: a required member
// missing, a member of the wrong JSON type, or a nested object unreadable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/core/result.hpp"

namespace morvane_sdk_ffi::client::rtc {

inline constexpr const char* kMemberEventType = "org.matrix.msc4143.rtc.member";
inline constexpr const char* kSlotEventType = "org.matrix.msc4143.rtc.slot";
inline constexpr const char* kNotificationEventType = "org.matrix.msc4075.rtc.notification";
inline constexpr const char* kStableNotificationEventType = "m.rtc.notification";
inline constexpr const char* kDeclineEventType = "org.matrix.msc4310.rtc.decline";
inline constexpr const char* kLegacyMemberEventType = "org.matrix.msc3401.call.member";
inline constexpr const char* kLegacyCallEventType = "org.matrix.msc3401.call";
inline constexpr const char* kCallSlotId = "m.call#room";
inline constexpr const char* kCallApplication = "m.call";

struct MemberId {
  std::string id;
  bool join = true;  // "membership": "join" (the default) or "leave"
  std::optional<std::string> user_id;
  std::optional<std::string> device_id;
};

struct CallApplication {
  std::string type;
  std::optional<std::string> intent;
  std::optional<std::string> call_intent;  // "m.call.intent"
  std::optional<std::vector<std::string>> capabilities;
};

struct PublishedTransport {
  std::string type;
  std::optional<std::string> url;
  std::optional<std::string> livekit_service_url;
  std::optional<std::string> server_name;
};

struct Transports {
  std::vector<PublishedTransport> published;
  std::vector<std::string> can_subscribe;
};

struct LeaveReason {
  std::string code;
  std::optional<std::string> reason;
};

struct MemberContent {
  std::string slot_id;
  MemberId member;
  std::optional<CallApplication> application;
  std::optional<Transports> transports;
  std::optional<LeaveReason> leave_reason;
  std::optional<std::string> sticky_key;
  std::optional<std::string> msc4354_sticky_key;
};

enum class SlotStatus { Open, Closed };

struct AppRef {
  std::string kind;  // "type"
};
struct EncryptionRef {
  std::string kind;  // "type"
};

struct SlotContent {
  SlotStatus status = SlotStatus::Closed;
  std::optional<AppRef> application;
  std::optional<EncryptionRef> encryption;
};

struct Mentions {
  std::vector<std::string> user_ids;
  bool room = false;
};

struct InviteContent {
  std::string slot_id;
  std::uint64_t sender_ts = 0;
  std::uint64_t lifetime = 0;
  Mentions mentions;
  std::optional<std::string> sticky_key;
  std::optional<std::string> msc4354_sticky_key;

  // Fails with "invite has no target in m.mentions" when it rings nobody.
  matrix::Status validate() const;
};

struct DeclineContent {
  std::string rel_type;
  std::string event_id;  // the declined notification
  std::optional<std::string> sticky_key;
  std::optional<std::string> msc4354_sticky_key;
};

// The MSC4075 call notification as read ("device_id" and "m.mentions" are
// not read).
struct NotificationContent {
  std::string notification_type;
  std::uint64_t sender_ts = 0;
  std::uint64_t lifetime = 0;
  std::optional<std::string> call_intent;
};

std::optional<MemberContent> read_member_content(const nlohmann::json& content);
std::optional<SlotContent> read_slot_content(const nlohmann::json& content);
std::optional<InviteContent> read_invite_content(const nlohmann::json& content);
std::optional<DeclineContent> read_decline_content(const nlohmann::json& content);
std::optional<NotificationContent> read_notification_content(const nlohmann::json& content);

nlohmann::json write_slot_content(const SlotContent& slot);

// The content's sticky key: "sticky_key", else "msc4354_sticky_key" when the
// former is absent; none when the member taken is not a string.
std::optional<std::string> sticky_key_of(const nlohmann::json& content);

// "livekit", or a namespaced type ending in ".livekit"; byte-exact.
bool transport_is_livekit(std::string_view type);

// The call notification sent when a call starts: a "ring" (room mention) or
// a plain "notification".
nlohmann::json rtc_notification_body(bool ring, std::uint64_t sender_ts, std::string_view intent,
                                     std::string_view device_id);

// A non-negative JSON integer; none for anything else.
std::optional<std::uint64_t> json_u64(const nlohmann::json& value);

}  // namespace morvane_sdk_ffi::client::rtc
