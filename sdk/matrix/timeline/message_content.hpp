#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/core/result.hpp"
#include "matrix/timeline/media_source.hpp"

namespace matrix {

// "format" + "formatted_body" of a message.
struct FormattedBody {
  std::string format;  // "org.matrix.custom.html" or another format
  std::string body;    // the formatted text, unsanitised, as sent
  bool is_html() const { return format == "org.matrix.custom.html"; }
};

// The image of a sender-supplied link preview.
struct LinkPreviewImage {
  MediaSource source;                   // "og:image" (mxc) or "beeper:image:encryption" (encrypted, wins)
  std::optional<std::uint64_t> size;    // "matrix:image:size", bytes
  std::optional<std::uint64_t> width;   // "og:image:width"
  std::optional<std::uint64_t> height;  // "og:image:height"
  std::optional<std::string> mimetype;  // "og:image:type"
};

// One link preview that the sender attached to a text message.
struct LinkPreview {
  std::optional<std::string> matched_url;    // "matched_url": the URL as written in the body
  std::optional<std::string> canonical_url;  // "og:url"
  std::optional<std::string> title;          // "og:title"
  std::optional<std::string> description;    // "og:description"
  std::optional<LinkPreviewImage> image;     // present when "og:image" or its encrypted form is
};

// msgtype "m.text".
struct TextMessage {
  std::string body;                                       // "body"
  std::optional<FormattedBody> formatted;                 // present when "formatted_body" is a string
  std::optional<std::vector<LinkPreview>> link_previews;  // the sender's preview list, set even when empty
};

// msgtype "m.notice".
struct NoticeMessage {
  std::string body;                        // "body"
  std::optional<FormattedBody> formatted;  // "format"/"formatted_body"
};

// msgtype "m.emote".
struct EmoteMessage {
  std::string body;                        // "body"
  std::optional<FormattedBody> formatted;  // "format"/"formatted_body"
};

// msgtype "m.image".
struct ImageMessage {
  std::string body;                        // "body": caption, or the file name when there is no caption
  std::optional<FormattedBody> formatted;  // formatted caption
  std::optional<std::string> filename;     // "filename": explicit file name (may be empty)
  MediaSource source;                      // "file" (encrypted) or "url"
  std::optional<MediaInfo> info;           // "info"
};

// msgtype "m.video".
struct VideoMessage {
  std::string body;                        // "body"
  std::optional<FormattedBody> formatted;  // formatted caption
  std::optional<std::string> filename;     // "filename"
  MediaSource source;                      // "file" or "url"
  std::optional<MediaInfo> info;           // "info" (duration, w/h, thumbnail …)
};

// The extensible-audio block "org.matrix.msc1767.audio".
struct AudioDetails {
  std::uint64_t duration_ms = 0;       // "duration", milliseconds (0 when absent)
  std::vector<std::uint64_t> waveform;  // "waveform": raw amplitudes as sent, no clamping
};

// msgtype "m.audio", also voice messages (voice = true).
struct AudioMessage {
  std::string body;                        // "body"
  std::optional<FormattedBody> formatted;  // formatted caption
  std::optional<std::string> filename;     // "filename"
  MediaSource source;                      // "file" or "url"
  std::optional<MediaInfo> info;           // "info" (duration, mimetype, size)
  std::optional<AudioDetails> audio;       // "org.matrix.msc1767.audio" block, when well-formed
  bool voice = false;                      // "org.matrix.msc3245.voice" (or "m.voice") block present
};

// msgtype "m.file".
struct FileMessage {
  std::string body;                        // "body"
  std::optional<FormattedBody> formatted;  // formatted caption
  std::optional<std::string> filename;     // "filename"
  MediaSource source;                      // "file" or "url"
  std::optional<MediaInfo> info;           // "info"
};

// The extensible-location block "org.matrix.msc3488.location" / "m.location".
struct LocationBlock {
  std::string uri;                         // "uri": a geo URI
  std::optional<std::string> description;  // "description"
};

// msgtype "m.location".
struct LocationMessage {
  std::string body;                     // "body"
  std::string geo_uri;                  // "geo_uri"
  std::optional<LocationBlock> location;  // the extensible block, when present
};

// An item of a gallery whose itemtype we do not know.
struct OtherGalleryItem {
  std::string itemtype;   // "itemtype"
  std::string body;       // "body"
  nlohmann::json content;  // the whole item object
};

// One item of a gallery: image, video, audio, file or another item type.
using GalleryItem = std::variant<ImageMessage, VideoMessage, AudioMessage, FileMessage, OtherGalleryItem>;

// The media-gallery msgtype ("dev.e2e.gallery", or "m.gallery"): items under "itemtypes".
struct GalleryMessage {
  std::string msgtype;                     // the msgtype it was sent with
  std::string body;                        // "body": caption
  std::optional<FormattedBody> formatted;  // formatted caption
  std::vector<GalleryItem> items;          // "itemtypes", in order; malformed items are skipped
};

// msgtype "m.server_notice".
struct ServerNoticeMessage {
  std::string body;                           // "body"
  std::string server_notice_type;             // "server_notice_type"
  std::optional<std::string> admin_contact;   // "admin_contact"
  std::optional<std::string> limit_type;      // "limit_type"
};

// msgtype "m.key.verification.request" (an in-room verification request).
struct VerificationRequestMessage {
  std::string body;                  // "body"
  std::string from_device;           // "from_device"
  std::vector<std::string> methods;  // "methods"
  std::string to;                    // "to": the user asked to verify
};

// Any other msgtype.
struct CustomMessage {
  std::string msgtype;     // "msgtype" as sent
  std::string body;        // "body"
  nlohmann::json content;  // the whole content
};

using MessageType = std::variant<TextMessage, NoticeMessage, EmoteMessage, ImageMessage, VideoMessage,
                                 AudioMessage, FileMessage, LocationMessage, GalleryMessage,
                                 ServerNoticeMessage, VerificationRequestMessage, CustomMessage>;

// The msgtype text of a message type ("m.text" …; a gallery gives the text it was sent with).
std::string msgtype_of(const MessageType& type);
// The "body" of any message type.
const std::string& body_of(const MessageType& type);
// The formatted body of the types that have one; null otherwise.
const FormattedBody* formatted_of(const MessageType& type);

// Content of an "m.room.message" (for an edited message: the latest edit's new content).
struct MessageContent {
  MessageType type;
};

// Parses an "m.room.message" content (or an edit's "m.new_content"). A parse
// error names the member that is missing or of the wrong type.
Result<MessageType> parse_message_type(const nlohmann::json& content);

}  // namespace matrix
