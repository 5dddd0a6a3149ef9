#pragma once

// Application twins of the records the engine reports inside callbacks, and
// their conversions.

#include <cstdint>
#include <string>
#include <vector>

#include "app/ffi_vec.hpp"
#include "morvane_ffi/callback_records.hpp"

namespace morvane {

struct GifResult {
  std::string id;
  std::string thumbnail_url;
  std::uint32_t thumbnail_width = 0;
  std::uint32_t thumbnail_height = 0;
  std::string url;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string mime_type;
  std::string preview_url;
  std::string preview_mime_type;

  friend bool operator==(const GifResult&, const GifResult&) = default;
};

struct SearchHit {
  std::string event_id;
  std::string room_id;
  // Filled by the shell with the room's display name.
  std::string room_name;
  std::string sender;
  std::string sender_name;
  std::string body;
  std::int64_t ts_ms = 0;

  friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

struct RoomDirectoryEntry {
  std::string room_id;
  std::string name;
  std::string topic;
  std::string alias;
  std::string avatar_url;
  std::string join_rule;
  bool is_world_readable = false;
  std::uint64_t joined_members = 0;

  friend bool operator==(const RoomDirectoryEntry&, const RoomDirectoryEntry&) = default;
};

struct MediaIndexRow {
  std::string event_id;
  std::uint64_t ts_ms = 0;
  std::string sender;
  std::string sender_name;
  std::string sender_avatar_mxc;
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

  friend bool operator==(const MediaIndexRow&, const MediaIndexRow&) = default;
};

struct RoomExportProgress {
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
  std::uint64_t finalize_total = 0;

  friend bool operator==(const RoomExportProgress&, const RoomExportProgress&) = default;
};

struct RtcParticipantInfo {
  std::string participant_id;
  std::string user_id;
  std::string device_id;
  bool audio_muted = true;
  bool video_muted = true;
  bool screen_sharing = false;

  friend bool operator==(const RtcParticipantInfo&, const RtcParticipantInfo&) = default;
};

struct RoomSecurityState {
  bool is_encrypted = false;
  std::string join_rule;
  bool guest_can_join = false;
  std::string history_visibility = "shared";

  friend bool operator==(const RoomSecurityState&, const RoomSecurityState&) = default;
};

struct BackupProgress {
  // 0 to 4; anything larger from the engine arrives as 0.
  std::uint8_t state = 0;
  std::uint64_t key_count = 0;
  std::uint64_t aux_count = 0;

  friend bool operator==(const BackupProgress&, const BackupProgress&) = default;
};

// A user of a room whose cryptographic identity changed. The application
// builds it from the engine's three parallel lists.
struct IdentityWarning {
  std::string user_id;
  std::string display_name;
  // 2: a verified identity was reset; 1: an identity was reset.
  std::uint8_t kind = 1;

  friend bool operator==(const IdentityWarning&, const IdentityWarning&) = default;
};

GifResult from_ffi(const morvane_ffi::GifResult& g);
SearchHit from_ffi(const morvane_ffi::SearchHit& h);
RoomDirectoryEntry from_ffi(const morvane_ffi::RoomDirectoryEntryFfi& e);
MediaIndexRow from_ffi(const morvane_ffi::MediaIndexRowFfi& r);
RoomExportProgress from_ffi(const morvane_ffi::RoomExportProgressFfi& p);
RtcParticipantInfo from_ffi(const morvane_ffi::RtcParticipantInfo& p);
RoomSecurityState from_ffi(const morvane_ffi::RoomSecurityStateFfi& s);
BackupProgress from_ffi(const morvane_ffi::BackupProgress& b);

extern template std::vector<GifResult> ffi_vec(const std::vector<morvane_ffi::GifResult>&);
extern template std::vector<SearchHit> ffi_vec(const std::vector<morvane_ffi::SearchHit>&);
extern template std::vector<RoomDirectoryEntry> ffi_vec(const std::vector<morvane_ffi::RoomDirectoryEntryFfi>&);
extern template std::vector<MediaIndexRow> ffi_vec(const std::vector<morvane_ffi::MediaIndexRowFfi>&);
extern template std::vector<RtcParticipantInfo> ffi_vec(const std::vector<morvane_ffi::RtcParticipantInfo>&);

}  // namespace morvane
