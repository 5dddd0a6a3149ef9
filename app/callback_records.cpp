#include "app/callback_records.hpp"

#include "app/ffi_vec_impl.hpp"

namespace morvane {

GifResult from_ffi(const morvane_ffi::GifResult& g) {
  return {g.id,     g.thumbnail_url, g.thumbnail_width, g.thumbnail_height, g.url,
          g.width,  g.height,        g.mime_type,       g.preview_url,      g.preview_mime_type};
}

SearchHit from_ffi(const morvane_ffi::SearchHit& h) {
  return {h.event_id, h.room_id, h.room_name, h.sender, h.sender_name, h.body, h.ts_ms};
}

RoomDirectoryEntry from_ffi(const morvane_ffi::RoomDirectoryEntryFfi& e) {
  return {e.room_id, e.name, e.topic, e.alias, e.avatar_url, e.join_rule, e.is_world_readable, e.joined_members};
}

MediaIndexRow from_ffi(const morvane_ffi::MediaIndexRowFfi& r) {
  return {r.event_id,       r.ts_ms,          r.sender,          r.sender_name,    r.sender_avatar_mxc,
          r.kind,           r.caption,        r.src_mxc,         r.src_encrypted,  r.src_json,
          r.thumb_mxc,      r.thumb_encrypted, r.thumb_json,     r.media_w,        r.media_h,
          r.blurhash,       r.duration_ms,    r.video_mime,      r.video_autoplay, r.video_loop,
          r.video_no_audio, r.video_hide_controls, r.video_gif,  r.image_animated};
}

RoomExportProgress from_ffi(const morvane_ffi::RoomExportProgressFfi& p) {
  return {p.request_id,       p.room_id,          p.events_written,      p.bytes_written,
          p.oldest_ts_ms,     p.newest_ts_ms,     p.history_start_ts_ms, p.stop_at_ts_ms,
          p.export_counter_1, p.export_counter_2, p.export_counter_3,    p.stage_flag,
          p.finalizing,       p.finalize_done,    p.finalize_total};
}

RtcParticipantInfo from_ffi(const morvane_ffi::RtcParticipantInfo& p) {
  return {p.participant_id, p.user_id, p.device_id, p.audio_muted, p.video_muted, p.screen_sharing};
}

RoomSecurityState from_ffi(const morvane_ffi::RoomSecurityStateFfi& s) {
  return {s.is_encrypted, s.join_rule, s.guest_can_join, s.history_visibility};
}

BackupProgress from_ffi(const morvane_ffi::BackupProgress& b) {
  // Codes the application does not know read as "unknown" (0).
  const std::uint8_t state = b.state < 5 ? b.state : 0;
  return {state, b.key_count, b.aux_count};
}

template std::vector<GifResult> ffi_vec(const std::vector<morvane_ffi::GifResult>&);
template std::vector<SearchHit> ffi_vec(const std::vector<morvane_ffi::SearchHit>&);
template std::vector<RoomDirectoryEntry> ffi_vec(const std::vector<morvane_ffi::RoomDirectoryEntryFfi>&);
template std::vector<MediaIndexRow> ffi_vec(const std::vector<morvane_ffi::MediaIndexRowFfi>&);
template std::vector<RtcParticipantInfo> ffi_vec(const std::vector<morvane_ffi::RtcParticipantInfo>&);

}  // namespace morvane
