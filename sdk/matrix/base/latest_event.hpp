#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace matrix {

// A message of ours that the send queue holds: what the room list shows as
// the latest event until the server's copy comes back through the sync.
struct LocalLatestEvent {
  enum class SendState {
    Sending,       // queued or on its way
    Sent,          // the server accepted it; `event_id` is set
    CannotBeSent,  // failed for good, or the queue stopped on it
  };
  std::string transaction_id;
  std::string event_type;   // "m.room.message", "m.sticker", ...
  nlohmann::json content;   // the content as queued
  SendState send_state = SendState::Sending;
  std::optional<std::string> event_id;
  std::int64_t created_at_ms = 0;  // when it was queued, ms since the epoch

  friend bool operator==(const LocalLatestEvent&, const LocalLatestEvent&) = default;
};

// A room's latest event in one of six forms.
struct LatestEventValue {
  enum class Kind {
    None,
    Remote,             // `remote` holds the event JSON as received
    RemoteInvite,       // we are invited; `invite_timestamp_ms` when known
    LocalIsSending,     // `local` is set
    LocalHasBeenSent,   // `local` is set, with its event id
    LocalCannotBeSent,  // `local` is set
  };
  Kind kind = Kind::None;
  nlohmann::json remote;                 // Remote only
  std::optional<LocalLatestEvent> local;  // the Local... kinds only
  std::optional<std::int64_t> invite_timestamp_ms;  // RemoteInvite only

  bool is_local() const { return local.has_value(); }
  // origin_server_ts of a remote event, the queueing time of a local one,
  // the invite time of an invite; none when unknown.
  std::optional<std::int64_t> timestamp_ms() const;

  friend bool operator==(const LatestEventValue&, const LatestEventValue&) = default;
};

// Whether a timeline event may stand as a room's latest event: messages
// (edits included), stickers, encrypted events, poll starts and call
// invites; not state, reactions, redactions or receipts.
bool is_latest_event_candidate(const nlohmann::json& raw);

}  // namespace matrix
