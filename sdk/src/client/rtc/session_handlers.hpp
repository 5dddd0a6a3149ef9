#pragma once

// The account-wide call handlers of a running sync: rings that arrive as
// timeline events and legacy call memberships, both turned into invitations
// for the application.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "matrix/base/event_handlers.hpp"
#include "matrix/client/client.hpp"

namespace morvane_sdk_ffi::client::rtc::session {

inline constexpr const char* kRingCallId = "call#default";
inline constexpr std::uint64_t kStableSkewMs = 20'000;
inline constexpr std::uint64_t kMaxRingLifetimeMs = 120'000;

// What a ring tells the application, before the ignore list and the
// once-only claim have their say.
struct Ring {
  std::string intent;
  std::uint64_t lifetime_ms = 0;
};

// A ring notification event judged at `now_ms`: none when it is redacted,
// ours, not a "ring", unreadable or already over. `stable`: the
// "m.rtc.notification" type.
std::optional<Ring> ring_of(const matrix::RoomTimelineEvent& event, bool stable,
                            const std::optional<std::string>& own_user_id, std::uint64_t now_ms);

// The call id a legacy membership event names: "call_id", else the first
// membership's, else empty.
std::string legacy_call_id(const nlohmann::json& content);

// The stable and then the unstable ring handler.
std::vector<matrix::EventHandlerHandle> register_rtc_notification_handler(std::shared_ptr<matrix::Client> client);
// The legacy call-membership invitation handler.
matrix::EventHandlerHandle register_msc3401_invitation_handler(std::shared_ptr<matrix::Client> client);

}  // namespace morvane_sdk_ffi::client::rtc::session
