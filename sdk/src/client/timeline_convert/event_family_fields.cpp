#include "client/timeline_convert/event_family_fields.hpp"

#include <type_traits>

namespace morvane_sdk_ffi::client::timeline_convert {

using morvane_ffi::TimelineEvent;

TimelineEvent virtual_item_fields(const matrix::VirtualItem& item, std::string_view room_id) {
  TimelineEvent event;
  event.room_id = std::string(room_id);
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, matrix::DateDivider>) {
          event.kind = "virtual.date_divider";
          event.timestamp_ms = value.timestamp_ms;
        } else if constexpr (std::is_same_v<T, matrix::ReadMarker>) {
          event.kind = "virtual.read_marker";
        } else {
          event.kind = "virtual.timeline_start";
        }
      },
      item);
  return event;
}

TimelineEvent redacted_item_fields(const matrix::RedactedContent&) {
  TimelineEvent event;
  event.kind = "m.redacted";
  return event;
}

TimelineEvent undecryptable_item_fields(const matrix::UndecryptableContent&) {
  TimelineEvent event;
  event.kind = "m.utd";
  return event;
}

TimelineEvent call_notification_fields(const matrix::RtcNotification&) {
  TimelineEvent event;
  event.kind = "org.matrix.msc4075.rtc.notification";
  return event;
}

std::optional<TimelineEvent> membership_change_fields(const matrix::MembershipChange& change) {
  using Kind = matrix::MembershipChangeKind;
  if (change.change == Kind::None || change.change == Kind::Error || change.change == Kind::NotImplemented) {
    return std::nullopt;
  }
  TimelineEvent event;
  event.kind = "m.room.member";
  event.member_user_id = change.user_id;
  event.member_display_name = change.content.display_name.value_or("");
  event.member_avatar_url = change.content.avatar_url.value_or("");
  if (!change.redacted) event.membership_reason = change.content.reason.value_or("");
  return event;
}

std::optional<TimelineEvent> profile_change_fields(const matrix::ProfileChange& change) {
  if (!change.display_name && !change.avatar_url) return std::nullopt;
  TimelineEvent event;
  event.kind = "m.room.member";
  event.member_user_id = change.user_id;
  return event;
}

bool state_event_hidden(std::string_view) { return false; }

std::optional<TimelineEvent> room_state_fields(const matrix::EventItem& item, const matrix::OtherState& state,
                                               bool show_unhandled) {
  if (state_event_hidden(state.event_type) || !show_unhandled) return std::nullopt;
  return dev_unhandled_event(item);
}

TimelineEvent dev_unhandled_event(const matrix::EventItem& item) {
  TimelineEvent event;
  event.kind = "dev.unhandled";
  event.body = matrix::event_type_of(item.content);
  const bool is_state = std::holds_alternative<matrix::OtherState>(item.content) ||
                        std::holds_alternative<matrix::FailedToParseState>(item.content) ||
                        std::holds_alternative<matrix::MembershipChange>(item.content) ||
                        std::holds_alternative<matrix::ProfileChange>(item.content);
  if (is_state && item.state_key && !item.state_key->empty()) {
    event.body += " [";
    event.body += *item.state_key;
    event.body += "]";
  }
  return event;
}

}  // namespace morvane_sdk_ffi::client::timeline_convert
