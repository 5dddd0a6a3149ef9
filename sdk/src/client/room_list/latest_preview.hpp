#pragma once

// The preview of a room's latest message for the room list: a kind word, a
// one-line text and, for images and stickers, a media source; and who sent
// it. Pure functions of the event JSON or of the queued local echo.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace matrix {
struct LatestEventValue;
struct LocalLatestEvent;
}  // namespace matrix

namespace morvane_sdk_ffi::client {

// `kind` is "text", "image", "sticker", "poll", "audio", "file", "gallery",
// "video", "gif", or empty for no preview (then all four are empty).
struct LatestPreview {
  std::string kind;
  std::string text;
  std::string sticker_source;
  std::string image_source;

  friend bool operator==(const LatestPreview&, const LatestPreview&) = default;
};

// Media info member that marks a video as a GIF; only JSON true counts.
inline constexpr std::string_view kGifHintKey = "fi.mau.gif";
// The voice-message marker of m.audio content.
inline constexpr std::string_view kVoiceMarkerKey = "org.matrix.msc3245.voice";
// The media-gallery message type.
inline constexpr std::string_view kGalleryMsgtype = "m.gallery";
inline constexpr std::string_view kUnstablePollStart = "org.matrix.msc3381.poll.start";

// The preview of the room's latest event in any of the library's six forms:
// none and invites give none, local echoes extract_local_preview, remote
// events remote_event_preview.
LatestPreview latest_event_preview(const matrix::LatestEventValue& latest);
LatestPreview extract_local_preview(const matrix::LocalLatestEvent& echo);
// The sender to name for the latest event: only remote events have one.
std::optional<std::string> latest_event_sender(const matrix::LatestEventValue& latest);

// The preview of an event received from the homeserver, as received
// (decrypted when the library could decrypt it). A forwarded message
// previews as the message it forwards.
LatestPreview remote_event_preview(const nlohmann::json& event);

// The sender of a remote latest event worth naming (a message, sticker or
// poll start that is not redacted), read from the event as received, so a
// forward names the user who forwarded it.
std::optional<std::string> remote_event_sender(const nlohmann::json& event);

// The preview of a local echo: the content the send queue holds for
// `event_type`. Local echoes carry no media source.
LatestPreview local_echo_preview(std::string_view event_type, const nlohmann::json& content);

// The coded one-line text of one m.room.message content by its message type:
// text-like messages give their first line, others U+0001 and a code word.
std::string message_type_preview(const nlohmann::json& content);

}  // namespace morvane_sdk_ffi::client
