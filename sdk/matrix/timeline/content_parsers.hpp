#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/core/result.hpp"
#include "matrix/timeline/item_content.hpp"

namespace matrix {

// Typed readers of single event contents. Each returns a parse error naming
// the member that is missing or of the wrong type; none throws.

// "m.sticker".
Result<StickerContent> sticker_from_json(const nlohmann::json& content);

// True for "org.matrix.msc3381.poll.start" and "m.poll.start".
bool is_poll_start_type(std::string_view event_type);
// True for "org.matrix.msc3381.poll.response" and "m.poll.response".
bool is_poll_response_type(std::string_view event_type);
// True for "org.matrix.msc3381.poll.end" and "m.poll.end".
bool is_poll_end_type(std::string_view event_type);
// A poll start content (either form); for an edit, its "m.new_content".
Result<PollContent> poll_start_from_json(std::string_view event_type, const nlohmann::json& content);
// The answer ids of a poll response (either form); null when malformed.
std::optional<std::vector<std::string>> poll_response_selections(const nlohmann::json& content);

// "m.call.invite".
Result<CallInvite> call_invite_from_json(const nlohmann::json& content);
// True for "org.matrix.msc4075.rtc.notification" and "m.rtc.notification".
bool is_rtc_notification_type(std::string_view event_type);
Result<RtcNotification> rtc_notification_from_json(std::string_view event_type, const nlohmann::json& content);

// True for "org.matrix.msc3672.beacon_info" and "m.beacon_info".
bool is_beacon_info_type(std::string_view event_type);
// True for "org.matrix.msc3672.beacon" and "m.beacon".
bool is_beacon_type(std::string_view event_type);
// A beacon info content; `origin_ts` stands in for a missing start time.
Result<BeaconInfo> beacon_info_from_json(const nlohmann::json& content, std::uint64_t origin_ts);
// A beacon content (its location and time); `origin_ts` stands in for a missing time.
Result<Beacon> beacon_from_json(const nlohmann::json& content, std::uint64_t origin_ts);

// The typed reading of the known state types (monostate for others).
// `prev_content` is the previous content when the server gave one.
Result<StateDetails> state_details_from_json(std::string_view event_type, const nlohmann::json& content,
                                             const std::optional<nlohmann::json>& prev_content);

}  // namespace matrix
