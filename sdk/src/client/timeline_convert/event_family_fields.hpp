#pragma once

// Content fields of the item families that carry no message content: virtual
// items, redacted and undecryptable messages, call notifications, membership,
// profile and other state changes, and the developer record for events the
// conversion does not handle. Identity fields (ids, sender, sender profile,
// time) are written by the main conversion afterwards.

#include <optional>
#include <string_view>

#include "matrix/timeline/timeline_item.hpp"
#include "morvane_ffi/timeline_event.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

// Kind and room id; a date divider also its day's timestamp.
morvane_ffi::TimelineEvent virtual_item_fields(const matrix::VirtualItem& item, std::string_view room_id);

// "m.redacted"; nothing of the removed content is carried.
morvane_ffi::TimelineEvent redacted_item_fields(const matrix::RedactedContent& content);

// "m.utd". The body stays empty for now; the coded text naming the failure's
// cause comes with the undecryptable-message rows.
morvane_ffi::TimelineEvent undecryptable_item_fields(const matrix::UndecryptableContent& content);

// "org.matrix.msc4075.rtc.notification". The body naming the call's intent
// comes with the call rows; it stays empty for now.
morvane_ffi::TimelineEvent call_notification_fields(const matrix::RtcNotification& content);

// "m.room.member" with the member's user id, display name, avatar and reason
// as the event gives them; nullopt for a change that changes nothing or
// cannot be read. The action word comes with the membership rows and stays
// empty for now.
std::optional<morvane_ffi::TimelineEvent> membership_change_fields(const matrix::MembershipChange& change);

// "m.room.member" with the member's user id; nullopt when neither the
// display name nor the avatar changed. The profile word and the member's
// name and avatar come with the membership rows.
std::optional<morvane_ffi::TimelineEvent> profile_change_fields(const matrix::ProfileChange& change);

// A state event other than membership: for now every state event goes
// through the unhandled rule (no hidden types are known yet, and the room
// name, topic, pins, server list and tombstone rows come later).
std::optional<morvane_ffi::TimelineEvent> room_state_fields(const matrix::EventItem& item,
                                                            const matrix::OtherState& state, bool show_unhandled);

// Whether state events of `event_type` never appear in a timeline. None are
// hidden until the call-signalling types are listed.
bool state_event_hidden(std::string_view event_type);

// "dev.unhandled" whose body is the event type, followed by " [state key]"
// for a state event with a non-empty state key.
morvane_ffi::TimelineEvent dev_unhandled_event(const matrix::EventItem& item);

}  // namespace morvane_sdk_ffi::client::timeline_convert
