#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "matrix/timeline/item_content.hpp"

namespace matrix {

// ---- Sender profile ----

// A member's user status, when the profile carries one.
struct UserStatus {
  std::string emoji;  // may be empty
  std::string text;   // may be empty
};

struct ProfileNotRequested {};  // nobody asked for the sender's profile yet
struct ProfilePending {};       // a look-up is running
struct ProfileUnavailable {};   // the sender is not a known member
struct ProfileFailed {
  std::string error;  // why the look-up failed
};
struct ProfileReady {
  std::optional<std::string> display_name;  // the member's display name in the room
  bool display_name_ambiguous = false;      // another member uses the same display name
  std::optional<std::string> avatar_url;    // mxc URL
  std::optional<UserStatus> status;         // user status, when known
};

using SenderProfile =
    std::variant<ProfileNotRequested, ProfilePending, ProfileReady, ProfileUnavailable, ProfileFailed>;

// ---- Origin and send state ----

// Why the send queue refused to send into an encrypted room.
struct SendBlockedUnverifiedDevices {
  std::map<std::string, std::vector<std::string>> devices;  // user id → unverified device ids (sorted by user)
};
struct SendBlockedIdentityViolation {
  std::vector<std::string> users;  // users whose identity changed or is not verified as required
};
struct SendBlockedOwnVerificationRequired {};  // our own device must be verified first
using SendBlockReason =
    std::variant<SendBlockedUnverifiedDevices, SendBlockedIdentityViolation, SendBlockedOwnVerificationRequired>;

struct NotSentYet {};  // queued or being sent (progress is not modelled here)
struct SendFailed {
  std::string error;                       // the failure's text
  bool recoverable = false;                // a retry may succeed without user action
  std::optional<SendBlockReason> blocked;  // set when encryption trust blocked the send
};
struct SentEvent {
  std::string event_id;  // the id the server gave the event
};
using SendState = std::variant<NotSentYet, SendFailed, SentEvent>;

// An event we are sending, shown before the server echoes it.
struct LocalEcho {
  std::string transaction_id;  // our transaction id
  SendState send_state;
};

// An event that came from the server.
struct RemoteEvent {
  std::string event_id;
};

using EventOrigin = std::variant<LocalEcho, RemoteEvent>;

// ---- Reactions and receipts ----

// One user's reaction with one key.
struct ReactionSender {
  std::string user_id;
  std::uint64_t timestamp_ms = 0;  // the reaction's origin_server_ts (local time for a local echo)
  std::string event_id;            // the reaction event's id; empty for a local echo not sent yet
};

// All reactions with one key, senders in arrival order, each sender once.
struct ReactionGroup {
  std::string key;                     // the key as received (emoji, text or mxc URL)
  std::vector<ReactionSender> senders;
};

// One user's read receipt on an item.
struct ReadReceipt {
  std::optional<std::uint64_t> timestamp_ms;  // "ts"; null when the receipt has none
};

// ---- Replies and threads ----

// An event embedded in another item: the replied-to event or a thread's latest reply.
struct EmbeddedEvent {
  ItemContent content;            // its content, after edits and redactions
  std::string sender;
  SenderProfile sender_profile;
  std::uint64_t timestamp_ms = 0;
  std::string event_id;           // set for a remote event (or a sent echo)
  std::string transaction_id;     // set for a local echo not sent yet
};

struct DetailsUnavailable {};  // not loaded, not requested
struct DetailsPending {};      // being fetched
struct DetailsReady {
  std::shared_ptr<const EmbeddedEvent> event;  // never null
};
struct DetailsError {
  std::string error;  // why fetching failed
};
using EmbeddedDetails = std::variant<DetailsUnavailable, DetailsPending, DetailsReady, DetailsError>;

// The reply relation ("m.in_reply_to") of an item.
struct InReplyTo {
  std::string event_id;     // the replied-to event
  EmbeddedDetails details;  // its details once known
};

// The summary of a thread, carried by the thread's root.
struct ThreadSummary {
  std::uint64_t reply_count = 0;               // number of replies in the thread
  std::optional<std::string> latest_event_id;  // id of the latest reply, when known
  EmbeddedDetails latest_reply;                // the latest reply's details
  bool current_user_participated = false;      // the signed-in user replied in the thread
};

// ---- Items ----

// A timeline entry that stands for one event (remote or local echo).
struct EventItem {
  std::string sender;                      // user id of the sender
  SenderProfile sender_profile;            // the sender's room profile
  std::uint64_t timestamp_ms = 0;          // origin_server_ts (local time for a local echo)
  EventOrigin origin;                      // local echo or remote event
  std::optional<std::string> original_json;     // raw event JSON text as first received (decrypted form; redacted form after a redaction); null for a local echo
  std::optional<std::string> latest_edit_json;  // raw JSON text of the latest applied edit
  ItemContent content;                     // what the item shows (after edits)
  bool edited = false;                     // an edit replaced the content
  std::optional<std::string> thread_root;  // the thread ("m.thread" relation) the event belongs to
  std::optional<ThreadSummary> thread_summary;  // set on a thread root
  std::vector<ReactionGroup> reactions;    // keys in order of their first reaction
  std::map<std::string, ReadReceipt> read_receipts;  // user id → receipt on this item
  std::optional<InReplyTo> in_reply_to;    // the reply relation, when the event is a reply
  std::optional<std::string> state_key;    // the event's state key, for state events

  // The remote id, or the id a local echo was sent with; null otherwise.
  std::optional<std::string> event_id() const;
  // The local echo's transaction id; null for a remote event.
  std::optional<std::string> transaction_id() const;
  bool is_local_echo() const { return std::holds_alternative<LocalEcho>(origin); }
  // The latest edit's JSON when edited, else the original JSON; null for a local echo.
  const std::optional<std::string>& latest_json() const {
    return latest_edit_json ? latest_edit_json : original_json;
  }
};

struct DateDivider {
  std::uint64_t timestamp_ms = 0;  // a moment of the day that begins here
};
struct ReadMarker {};     // where the user stopped reading
struct TimelineStart {};  // the room's first event is loaded: nothing comes before

using VirtualItem = std::variant<DateDivider, ReadMarker, TimelineStart>;

// One entry of a timeline.
struct TimelineItem {
  std::variant<VirtualItem, EventItem> kind;
  std::uint64_t unique_id = 0;  // stable while the item stays in its timeline (0 when not assigned)

  const EventItem* as_event() const { return std::get_if<EventItem>(&kind); }
  EventItem* as_event() { return std::get_if<EventItem>(&kind); }
  const VirtualItem* as_virtual() const { return std::get_if<VirtualItem>(&kind); }
};

}  // namespace matrix
