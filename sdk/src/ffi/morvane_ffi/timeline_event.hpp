#pragma once

// The engine's record of one timeline item and the smaller records that travel
// inside it. Both layers share this layout; the engine fills it and the
// application reads it only while a timeline callback runs.

#include <cstdint>
#include <string>
#include <vector>

namespace morvane_ffi {

// One reaction key on an item.
struct ReactionGroup {
  std::string key;
  std::uint64_t count = 0;
  bool reacted_by_me = false;
  // mxc URI of a custom-emoji reaction; empty for plain keys.
  std::string image_url;
  std::vector<std::string> senders;

  friend bool operator==(const ReactionGroup&, const ReactionGroup&) = default;
};

struct ReadReceipt {
  std::string user_id;
  // The user id when no display name is known.
  std::string display_name;
  std::string avatar_url;
  // 0 when the receipt carries no time.
  std::uint64_t timestamp_ms = 0;

  friend bool operator==(const ReadReceipt&, const ReadReceipt&) = default;
};

struct PollAnswerFfi {
  std::string id;
  std::string text;
  // 0 while the poll hides its results.
  std::uint32_t votes = 0;
  // Filled even while results are hidden.
  bool chosen_by_me = false;

  friend bool operator==(const PollAnswerFfi&, const PollAnswerFfi&) = default;
};

// One item of a gallery message.
struct GalleryItemFfi {
  // "m.image", "m.video", "m.audio" or "m.file".
  std::string kind;
  std::string body;
  std::string url;
  std::string encryption;
  std::string thumbnail_url;
  std::string thumbnail_encryption;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::string mime_type;
  std::string file_name;
  std::uint64_t size_bytes = 0;
  std::uint64_t duration_ms = 0;
  std::vector<std::uint16_t> waveform;
  std::string blurhash;
  bool is_animated = false;

  friend bool operator==(const GalleryItemFfi&, const GalleryItemFfi&) = default;
};

// A link preview that the message's sender supplied inside its content.
struct UrlPreviewFfi {
  // The link in the message text the preview belongs to.
  std::string matched_url;
  std::string title;
  std::string description;
  std::string canonical_url;
  // Content URI of the image (of the encrypted file when encrypted); empty
  // when the preview has no image.
  std::string image_url;
  // The image's media source as JSON when it is encrypted; empty otherwise.
  std::string image_source;
  std::uint64_t image_width = 0;
  std::uint64_t image_height = 0;

  friend bool operator==(const UrlPreviewFfi&, const UrlPreviewFfi&) = default;
};

// One link found in a text: byte offsets into that text, and the target.
struct UrlSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string url;

  friend bool operator==(const UrlSpan&, const UrlSpan&) = default;
};

// One timeline item: a message, media, poll, location, state or membership
// change, call notice, redaction, undecryptable item or virtual item (day
// divider, read marker, timeline start). A builder sets only what the item's
// kind uses; everything else keeps its default (empty, 0, false).
//
// Media are given as two texts: the URL and the encrypted-file description,
// which is empty for unencrypted media and otherwise the full JSON (which also
// carries the URL).
struct TimelineEvent {
  // Empty for a local echo not yet acknowledged and for virtual items.
  std::string event_id;
  std::string room_id;
  std::string sender;
  std::string sender_display_name;
  bool sender_name_ambiguous = false;
  std::string sender_avatar_url;
  std::string sender_status_emoji;
  std::string sender_status_text;
  std::string body;
  std::uint64_t timestamp_ms = 0;
  // "m.text", "m.image", "m.room.member", "virtual.date_divider", ...
  std::string kind;

  // Images, stickers and videos.
  std::string media_url;
  std::string media_encryption;
  std::uint64_t width = 0;
  std::uint64_t height = 0;

  // Files.
  std::string file_url;
  std::string file_encryption;
  // File or audio: its file name, else its body.
  std::string attachment_name;
  std::uint64_t size_bytes = 0;
  std::string file_name;
  std::string media_file_name;
  std::string image_mime_type;
  std::string file_mime_type;

  // Audio and voice.
  std::string audio_url;
  std::string audio_encryption;
  std::uint64_t duration_ms = 0;
  std::vector<std::uint16_t> waveform;
  std::string audio_mime_type;

  std::string video_thumbnail_url;
  std::string video_thumbnail_encryption;
  std::string image_thumbnail_url;
  std::string image_thumbnail_encryption;
  std::uint64_t video_duration_ms = 0;
  std::string video_mime_type;
  // Video media hints; hint_gif implies the other four.
  bool hint_autoplay = false;
  bool hint_loop = false;
  bool hint_no_audio = false;
  bool hint_hide_controls = false;
  bool hint_gif = false;

  std::vector<UrlPreviewFfi> link_previews;
  bool has_sender_previews = false;
  std::vector<ReactionGroup> reactions;
  // Newest first; equal times by user id, bytewise ascending.
  std::vector<ReadReceipt> read_receipts;

  std::string reply_to_event_id;
  std::string reply_sender;
  std::string reply_body;
  std::string reply_formatted_body;
  bool reply_redacted = false;
  std::string reply_image_url;
  std::string reply_image_encryption;

  bool edited = false;
  // Sanitised HTML; empty for plain messages.
  std::string formatted_body;
  std::string blurhash;
  // "{}" when the sticker's image information cannot be serialised.
  std::string sticker_info_json;
  bool is_animated = false;

  // "sending", "failed" or empty.
  std::string send_state;
  // The error text, or "insecure_devices", "identity_violation",
  // "own_verification_required" when encryption blocked the send.
  std::string send_error;
  bool send_error_recoverable = false;
  std::string transaction_id;
  std::vector<std::string> send_blocking_users;

  // Locations; 0 when the geo URI does not parse.
  double latitude = 0.0;
  double longitude = 0.0;
  std::string geo_uri;
  bool is_live_location = false;
  bool live_location_active = false;
  std::uint64_t live_until_ms = 0;
  std::uint64_t location_timestamp_ms = 0;
  bool location_pending = false;

  std::vector<PollAnswerFfi> poll_answers;
  std::uint32_t poll_max_selections = 0;
  bool poll_ended = false;
  bool poll_results_visible = false;
  std::uint32_t poll_total_votes = 0;

  std::string thread_root_id;
  bool is_thread_root = false;
  std::uint64_t thread_reply_count = 0;
  std::string thread_latest_sender;
  std::string thread_latest_body;
  std::uint64_t thread_latest_ts_ms = 0;

  // Membership changes.
  std::string membership_action;
  std::string member_user_id;
  std::string member_display_name;
  std::string member_avatar_url;
  std::string membership_reason;

  std::string room_name;
  std::string previous_room_name;
  std::string replacement_room_id;

  std::vector<GalleryItemFfi> gallery_items;

  bool is_forwarded = false;
  // Set only when the forward's origin was verified.
  std::string forward_sender;
  std::string forward_sender_name;
  std::string forward_room_id;
  std::string forward_event_id;
  std::uint64_t forward_ts_ms = 0;

  std::string bot_command;
  // JSON text.
  std::string bot_command_args;

  // Per-message profile the message is sent under.
  std::string profile_id;
  std::string profile_display_name;
  bool profile_has_avatar = false;
  std::string profile_avatar_url;
  std::string profile_avatar_encryption;

  friend bool operator==(const TimelineEvent&, const TimelineEvent&) = default;
};

}  // namespace morvane_ffi
