#pragma once

// Forwarded messages carry the original message in an envelope inside their
// content, under one of two unstable keys. These read the envelope so that a
// forward can be shown as the message it forwards.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morvane_sdk_ffi::client::msc4553 {

inline constexpr std::string_view kForwardKey = "org.matrix.msc4553.forwarded";
inline constexpr std::string_view kForwardKeyLegacy = "com.famedly.app.forwarded";

struct Envelope {
  // Present only when it is content a message of the event type can have.
  std::optional<nlohmann::json> content;
  std::optional<std::string> sender;
  std::optional<std::string> room_id;
  std::optional<std::string> event_id;
  std::optional<std::int64_t> origin_server_ts;
};

// The envelope of `content` (an event's content) for `event_type`; none when
// neither key holds an object.
std::optional<Envelope> parse(const nlohmann::json& content, std::string_view event_type);

// A copy of `event` whose content is the forwarded content, without its
// relations; none when the event carries no usable envelope.
std::optional<nlohmann::json> display_event(const nlohmann::json& event);

// `value` without "m.relates_to" and "m.mentions" when it is an object.
nlohmann::json without_relations(nlohmann::json value);

// Whether the raw text names either key anywhere; a cheap test before parsing.
bool mentions_forward_key(std::string_view raw);

}  // namespace morvane_sdk_ffi::client::msc4553
