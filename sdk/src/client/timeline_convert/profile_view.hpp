#pragma once

// What the conversion keeps of an event's per-message profile, and how that
// profile reaches the record.

#include <optional>
#include <string>
#include <string_view>

#include "client/timeline_convert/per_message_profile.hpp"
#include "matrix/timeline/timeline_item.hpp"
#include "morvane_ffi/timeline_event.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

struct ProfileView {
  msc4144::Profile profile;
  // The body (and formatted body) may be stripped of the profile's fallback.
  bool strips_fallback = false;
  // The event's own content is a reply ("m.in_reply_to", also for an edit).
  bool is_reply = false;
};

// The five sender fields of a record, as the sender's room profile gives them.
struct SenderProfileView {
  // Bidirectional controls removed; empty while the profile is not ready.
  std::string display_name;
  // Only for a display name of at least one byte.
  bool name_ambiguous = false;
  std::string avatar_url;
  std::string status_emoji;
  std::string status_text;

  friend bool operator==(const SenderProfileView&, const SenderProfileView&) = default;
};

// Empty texts and false unless the library holds the profile (ready).
SenderProfileView sender_profile_ffi(const matrix::SenderProfile& profile);

// Writes the view into the sender fields of `event`.
void apply_sender_profile(morvane_ffi::TimelineEvent& event, const SenderProfileView& view);

// The per-message profile of `item`, read from its newest raw JSON; nullopt
// for a local echo (no raw JSON) and whenever profile_view_from_json has none.
std::optional<ProfileView> latest_profile(const matrix::EventItem& item);

// The profile of the newest JSON of an event (its latest edit when edited:
// then the profile of "m.new_content"); nullopt when the JSON is empty, does
// not mention a profile key, does not parse, or carries no valid profile.
std::optional<ProfileView> profile_view_from_json(std::string_view latest_raw_json);

// Writes the five per-message profile fields of `event`.
void apply_profile(morvane_ffi::TimelineEvent& event, const msc4144::Profile& profile);

// Removes the profile's fallback ("Name: ") from the start of `event.body`,
// also when it follows a plain-text reply fallback (which then goes with it).
void strip_profile_fallback_body(morvane_ffi::TimelineEvent& event, const ProfileView& view);

}  // namespace morvane_sdk_ffi::client::timeline_convert
