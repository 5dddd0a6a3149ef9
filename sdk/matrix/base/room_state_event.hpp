#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace matrix {

// How much of a state event we hold: the whole event, the whole event after
// a redaction emptied its content, or the stripped form (type, state key,
// sender, content) a server sends for rooms we are invited to or knocked on.
enum class StateEventForm { Full, Redacted, Stripped };

// One state event from the local state store, raw as received.
struct RawStateEvent {
  nlohmann::json raw;
  StateEventForm form = StateEventForm::Full;

  // The event's content; an empty object when it has none.
  nlohmann::json content() const;
  std::optional<std::string> sender() const;
  // origin_server_ts; none for stripped events, which carry no timestamp.
  std::optional<std::int64_t> origin_server_ts() const;
};

// The form a raw event from the sync has: redacted when unsigned.redacted_because
// is present; `stripped` for events that came as stripped state.
StateEventForm state_event_form(const nlohmann::json& raw, bool stripped);

}  // namespace matrix
