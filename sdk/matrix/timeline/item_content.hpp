#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/timeline/media_source.hpp"
#include "matrix/timeline/message_content.hpp"
#include "matrix/timeline/utd_cause.hpp"

namespace matrix {

// "m.sticker".
struct StickerContent {
  std::string body;   // "body"
  MediaInfo info;     // "info" (empty when absent)
  MediaSource source;  // "file" (encrypted) or "url"
};

// ---- Polls (MSC3381, unstable "org.matrix.msc3381.poll.*" and stable "m.poll.*") ----

enum class PollKind {
  Disclosed,    // votes are visible while the poll runs
  Undisclosed,  // votes show only after the end (also any unknown kind)
};

struct PollAnswer {
  std::string id;    // "id" / "m.id"
  std::string text;  // the answer's text
};

// One vote event as received: the latest one per user counts.
struct PollResponse {
  std::string sender;                   // who voted
  std::uint64_t timestamp_ms = 0;       // the response's origin_server_ts
  std::vector<std::string> selections;  // answer ids as sent (empty: vote withdrawn)
};

struct PollContent {
  std::string event_type;                   // the start's type: "org.matrix.msc3381.poll.start" or "m.poll.start"
  std::string question;                     // the question's text
  PollKind kind = PollKind::Undisclosed;    // "kind"
  std::uint64_t max_selections = 1;         // "max_selections" as sent (0 stays 0)
  std::vector<PollAnswer> answers;          // in the poll's order
  std::string fallback_text;                // the start event's plain-text fallback
  std::vector<PollResponse> responses;      // every accepted response, in arrival order
  std::optional<std::uint64_t> end_timestamp_ms;  // set once the poll has ended
  bool has_been_edited = false;             // the start was replaced by an edit

  bool ended() const { return end_timestamp_ms.has_value(); }
  // Answer id → voters, in answer order then response order. Each user's
  // latest response (by timestamp, then arrival) before the end counts;
  // selections beyond max_selections are cut, duplicates count once, and a
  // response naming an unknown answer counts as no vote.
  std::map<std::string, std::vector<std::string>> votes() const;
};

// A message-like event whose content was removed by a redaction.
struct RedactedContent {
  std::string event_type;  // the type of the redacted event ("m.room.message" …)
};

// An encrypted event we could not decrypt.
struct UndecryptableContent {
  std::string algorithm;          // "algorithm" of the encrypted content
  std::string session_id;         // megolm session id, empty when absent
  std::optional<UtdCause> cause;  // null when no failure information was given
};

// A message-like event of a type this library keeps uninterpreted (also
// reactions, edits and votes whose target is not among the items).
struct OtherMessageLike {
  std::string event_type;  // the event's "type"
  nlohmann::json content;  // the content as received
};

// ---- Membership and profile ----

// How a member event changed the membership, judged against the previous content.
enum class MembershipChangeKind {
  None,                // no change (e.g. leave after leave)
  Error,               // an impossible transition (e.g. ban to join)
  Joined,
  Left,
  Banned,
  Unbanned,
  Kicked,
  Invited,
  KickedAndBanned,
  InvitationAccepted,
  InvitationRejected,
  InvitationRevoked,
  Knocked,
  KnockAccepted,
  KnockRetracted,
  KnockDenied,
  NotImplemented,      // a membership value we do not know
};

// The parts of an "m.room.member" content the timeline reads.
struct MemberDetails {
  std::string membership;                   // "membership" ("join", "leave" …)
  std::optional<std::string> display_name;  // "displayname"
  std::optional<std::string> avatar_url;    // "avatar_url"
  std::optional<std::string> reason;        // "reason"
  bool is_direct = false;                   // "is_direct"
};

// A member event that changed the membership (not a profile-only change).
struct MembershipChange {
  std::string user_id;                     // the state key: whom the change is about
  MembershipChangeKind change = MembershipChangeKind::None;
  MemberDetails content;                   // the new content
  std::optional<MemberDetails> previous;   // "unsigned"."prev_content", when given
  bool redacted = false;                   // the content is the redacted form
};

// An old → new pair of one profile field; a null side means "not set".
struct ProfileFieldChange {
  std::optional<std::string> old_value;
  std::optional<std::string> new_value;
};

// A member event of a joined member that changed only the profile.
struct ProfileChange {
  std::string user_id;                              // the state key
  std::optional<ProfileFieldChange> display_name;   // set only when the display name changed
  std::optional<ProfileFieldChange> avatar_url;     // set only when the avatar changed
};

// ---- Other state ----

struct RoomNameState {
  std::string name;                          // "name"
  std::optional<std::string> previous_name;  // the previous content's "name", when there is one
};

struct RoomTopicState {
  std::string topic;  // "topic"
};

struct PinnedEventsState {
  std::vector<std::string> pinned;                    // "pinned", in content order
  std::optional<std::vector<std::string>> previous;   // the previous content's list, when there is previous content
};

struct ServerAclValues {
  std::vector<std::string> allow;  // "allow"
  std::vector<std::string> deny;   // "deny"
  bool allow_ip_literals = true;   // "allow_ip_literals" (default true)
};

struct ServerAclState {
  ServerAclValues current;
  std::optional<ServerAclValues> previous;  // from the previous content, when there is one
};

struct TombstoneState {
  std::string body;              // "body"
  std::string replacement_room;  // "replacement_room"
};

// The typed reading of a known state type; monostate for the types kept uninterpreted.
using StateDetails = std::variant<std::monostate, RoomNameState, RoomTopicState, PinnedEventsState,
                                  ServerAclState, TombstoneState>;

// Any state event other than a member event (and other than a beacon info).
struct OtherState {
  std::string event_type;                     // "type"
  std::string state_key;                      // "state_key"
  bool redacted = false;                      // the content is the redacted form, not as sent
  nlohmann::json content;                     // the content (redacted form when redacted)
  std::optional<nlohmann::json> prev_content; // "unsigned"."prev_content"
  StateDetails details;                       // typed reading; monostate when redacted or uninterpreted
};

// ---- Events we could not read ----

struct FailedToParseMessageLike {
  std::string event_type;  // the event's "type"
  std::string error;       // what was wrong, naming the member (never its value)
};

struct FailedToParseState {
  std::string event_type;  // the event's "type"
  std::string state_key;   // the event's "state_key"
  std::string error;       // what was wrong
};

// ---- Calls ----

// "m.call.invite" (legacy 1:1 VoIP).
struct CallInvite {
  std::string call_id;             // "call_id"
  std::uint64_t lifetime_ms = 0;   // "lifetime"
  std::string version;             // "version" as text ("0", "1" …)
  bool has_video = false;          // the offer's SDP has a video m-line
};

// "org.matrix.msc4075.rtc.notification" / "m.rtc.notification".
struct RtcNotification {
  std::string event_type;                   // which of the two types it came as
  std::string notification_type;            // "notification_type": "ring" or "notification"
  std::optional<std::string> call_intent;   // "m.call.intent": "audio", "video" or other text
  std::uint64_t sender_ts = 0;              // "sender_ts"
  std::uint64_t lifetime_ms = 0;            // "lifetime"
  bool mentions_room = false;               // "m.mentions"."room"
};

// ---- Live location (MSC3488/MSC3672) ----

// The "beacon_info" state event that starts (or stops) a share.
struct BeaconInfo {
  std::optional<std::string> description;  // "description"
  bool live = false;                       // "live" as sent
  std::uint64_t timeout_ms = 0;            // "timeout"
  std::uint64_t start_ts_ms = 0;           // "org.matrix.msc3488.ts" / "m.ts"
  std::string asset_type;                  // "org.matrix.msc3488.asset"."type" ("m.self" when absent)
};

// One position update of a share.
struct Beacon {
  std::string geo_uri;                     // the location block's "uri"
  std::optional<std::string> description;  // the location block's "description"
  std::uint64_t timestamp_ms = 0;          // "org.matrix.msc3488.ts" / "m.ts"
  std::string event_id;                    // the beacon event's id
};

struct LiveLocationContent {
  std::string event_type;       // the beacon info's type: "org.matrix.msc3672.beacon_info" or "m.beacon_info"
  BeaconInfo info;
  std::vector<Beacon> beacons;  // oldest first (by timestamp)

  // The newest beacon, null when none has arrived.
  const Beacon* latest() const { return beacons.empty() ? nullptr : &beacons.back(); }
  // Live by the sender's flag and the share's time window at `now_ms`.
  bool is_live_at(std::uint64_t now_ms) const;
};

// What an event item shows.
using ItemContent =
    std::variant<MessageContent, StickerContent, PollContent, RedactedContent, UndecryptableContent,
                 OtherMessageLike, MembershipChange, ProfileChange, OtherState, FailedToParseMessageLike,
                 FailedToParseState, CallInvite, RtcNotification, LiveLocationContent>;

// The event type the content came from ("m.room.message", "m.room.member",
// the poll start type as sent …); empty for none (never happens for parsed items).
std::string event_type_of(const ItemContent& content);
// True for message-like families (message, sticker, poll, redacted,
// undecryptable, other message-like, failed-to-parse message-like, call
// invite, RTC notification).
bool is_message_like(const ItemContent& content);

}  // namespace matrix
