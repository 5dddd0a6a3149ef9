#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "matrix/crypto/decryption_info.hpp"
#include "matrix/timeline/timeline_item.hpp"
#include "matrix/timeline/utd_cause.hpp"

namespace matrix {

// One event as a room's timeline received it.
struct RawTimelineEvent {
  nlohmann::json event;  // the event; for a decrypted event, its decrypted form
  // Set for an "m.room.encrypted" event our machine could not decrypt.
  std::optional<crypto::DecryptionFailure> decryption_failure;
};

// The timeline's form of an "m.room.encrypted" event after our machine tried
// to decrypt it: the decrypted event (the machine has already given it the
// cleartext "m.relates_to"), or the encrypted event with the failure.
RawTimelineEvent raw_event_from_decryption(
    const nlohmann::json& encrypted_event,
    const std::variant<crypto::DecryptedRoomEvent, crypto::DecryptionFailure>& result);

// Reads one remote event into an item. Never throws. Null only when the event
// is not an object or lacks a string "event_id", "sender" or "type"; content
// that cannot be read gives a failed-to-parse item. The item has no
// reactions, receipts or resolved reply details (the aggregator adds them).
std::optional<EventItem> event_item_from_json(const RawTimelineEvent& raw, const UtdContext& utd = {});
// The same from the JSON text; text that is not JSON gives null.
std::optional<EventItem> event_item_from_json_text(std::string_view text, const UtdContext& utd = {});

// Reads an event's content as the item shows it (also used for an edit's new
// content). `event` is the whole event; never throws.
ItemContent item_content_from_event(const nlohmann::json& event,
                                    const std::optional<crypto::DecryptionFailure>& failure = {},
                                    const UtdContext& utd = {});

// A local echo of a message-like event we are sending. The content is read
// like a received event's (reply and thread relations included, reply
// details unavailable).
EventItem local_echo_item(std::string sender, std::string transaction_id, std::string event_type,
                          const nlohmann::json& content, SendState send_state, std::uint64_t timestamp_ms,
                          SenderProfile sender_profile = ProfileNotRequested{});

// The item as embedded in another one (reply details, thread latest reply).
EmbeddedEvent embedded_event_of(const EventItem& item);

}  // namespace matrix
