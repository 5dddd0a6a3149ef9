#pragma once

// Records the engine hands to the application inside callbacks: GIF results,
// search hits, room directory entries, media index rows, export progress, call
// participants, room security facts and the key backup state.

#include <cstdint>
#include <string>

namespace morvane_ffi {

struct GifResult {
  std::string id;
  // Still JPEG rendition; empty when there is none.
  std::string thumbnail_url;
  std::uint32_t thumbnail_width = 0;
  std::uint32_t thumbnail_height = 0;
  // Main rendition: MP4, else WebP, else GIF.
  std::string url;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string mime_type;
  // The main rendition when no animated preview exists.
  std::string preview_url;
  std::string preview_mime_type;

  friend bool operator==(const GifResult&, const GifResult&) = default;
};

struct SearchHit {
  std::string event_id;
  std::string room_id;
  // Always empty from the engine; the shell fills it.
  std::string room_name;
  std::string sender;
  std::string sender_name;
  std::string body;
  std::int64_t ts_ms = 0;

  friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

struct RoomDirectoryEntryFfi {
  std::string room_id;
  std::string name;
  std::string topic;
  std::string alias;
  std::string avatar_url;
  // "invite", "knock", "private", "restricted", "knock_restricted", "public" or "unknown".
  std::string join_rule;
  bool is_world_readable = false;
  std::uint64_t joined_members = 0;

  friend bool operator==(const RoomDirectoryEntryFfi&, const RoomDirectoryEntryFfi&) = default;
};

struct MediaIndexRowFfi {
  std::string event_id;
  std::uint64_t ts_ms = 0;
  std::string sender;
  std::string sender_name;
  std::string sender_avatar_mxc;
  // 0 image, anything else video.
  std::uint8_t kind = 0;
  std::string caption;
  std::string src_mxc;
  bool src_encrypted = false;
  std::string src_json;
  std::string thumb_mxc;
  bool thumb_encrypted = false;
  std::string thumb_json;
  std::uint32_t media_w = 0;
  std::uint32_t media_h = 0;
  std::string blurhash;
  std::uint64_t duration_ms = 0;
  std::string video_mime;
  bool video_autoplay = false;
  bool video_loop = false;
  bool video_no_audio = false;
  bool video_hide_controls = false;
  bool video_gif = false;
  bool image_animated = false;

  friend bool operator==(const MediaIndexRowFfi&, const MediaIndexRowFfi&) = default;
};

struct RoomExportProgressFfi {
  std::uint64_t request_id = 0;
  std::string room_id;
  std::uint64_t events_written = 0;
  std::uint64_t bytes_written = 0;
  std::uint64_t oldest_ts_ms = 0;
  std::uint64_t newest_ts_ms = 0;
  std::uint64_t history_start_ts_ms = 0;
  std::uint64_t stop_at_ts_ms = 0;
  std::uint64_t export_counter_1 = 0;
  std::uint64_t export_counter_2 = 0;
  std::uint64_t export_counter_3 = 0;
  bool stage_flag = false;
  bool finalizing = false;
  std::uint64_t finalize_done = 0;
  // 0 until the export knows it.
  std::uint64_t finalize_total = 0;

  friend bool operator==(const RoomExportProgressFfi&, const RoomExportProgressFfi&) = default;
};

struct RtcParticipantInfo {
  // The key the application keeps the participant under.
  std::string participant_id;
  std::string user_id;
  std::string device_id;
  bool audio_muted = true;
  bool video_muted = true;
  bool screen_sharing = false;

  friend bool operator==(const RtcParticipantInfo&, const RtcParticipantInfo&) = default;
};

struct RoomSecurityStateFfi {
  bool is_encrypted = false;
  // Empty when the room has no join rules.
  std::string join_rule;
  bool guest_can_join = false;
  // "shared" when the room has no history visibility state.
  std::string history_visibility = "shared";

  friend bool operator==(const RoomSecurityStateFfi&, const RoomSecurityStateFfi&) = default;
};

struct BackupProgress {
  // 0 to 4.
  std::uint8_t state = 0;
  std::uint64_t key_count = 0;
  // Always 0 from the engine.
  std::uint64_t aux_count = 0;

  friend bool operator==(const BackupProgress&, const BackupProgress&) = default;
};

}  // namespace morvane_ffi
