#pragma once

// The content fields of a room message ("m.room.message") by message type,
// and the two readers of an item's raw JSON that feed them.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/timeline_convert/media_source.hpp"
#include "matrix/timeline/timeline_item.hpp"
#include "morvane_ffi/timeline_event.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

// Given the HTML the content converter would store (possibly empty), returns
// the formatted body to store.
using FormattedBodyHook = std::function<std::string(std::string_view html)>;

// Info keys of the five video media hints.
inline constexpr std::string_view kHintGifKey = "fi.mau.gif";
inline constexpr std::string_view kHintAutoplayKey = "fi.mau.autoplay";
inline constexpr std::string_view kHintLoopKey = "fi.mau.loop";
inline constexpr std::string_view kHintNoAudioKey = "fi.mau.no_audio";
inline constexpr std::string_view kHintHideControlsKey = "fi.mau.hide_controls";

// A record with only the content fields of `type` filled (kind, body,
// formatted body, media, info), or nullopt for server notices, verification
// requests and message types without a converter. `raw_info` is the "info"
// object as received, read only for a video's media hints.
std::optional<morvane_ffi::TimelineEvent> message_type_fields(const matrix::MessageType& type,
                                                              const FormattedBodyHook& formatted_body_hook,
                                                              const nlohmann::json* raw_info);

// The media a reply quote shows for the replied-to content: an image's
// thumbnail (else the image itself); two empty texts for anything else.
SourcePair reply_image_source(const matrix::ItemContent& content);

// The item's raw JSON as first received, at "/content/info"; nullopt for a
// local echo, JSON that does not parse, or no such member.
std::optional<nlohmann::json> original_content_info(const matrix::EventItem& item);

struct BotCommand {
  std::string command;
  // Compact JSON object.
  std::string arguments;

  friend bool operator==(const BotCommand&, const BotCommand&) = default;
};

// The bot command that the item's raw JSON as first received invokes.
std::optional<BotCommand> original_bot_command(const matrix::EventItem& item);
// The same from raw event JSON text.
std::optional<BotCommand> bot_command_from_json(std::string_view raw_json);

// One waveform amplitude as stored: values beyond the 16-bit range are held
// at its top rather than wrapping or dropping to silence.
std::uint16_t waveform_sample(std::uint64_t amplitude);

}  // namespace morvane_sdk_ffi::client::timeline_convert
