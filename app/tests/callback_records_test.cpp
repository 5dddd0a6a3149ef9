#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "app/callback_records.hpp"

namespace morvane {
namespace {

// Every twin is compared with its engine record member by member through a
// tuple of references built in declared order, so a dropped or swapped field
// fails.
TEST(CallbackRecordTwins, EveryFieldCrosses) {
  const morvane_ffi::GifResult gif{"42", "https://g/t.jpg", 1, 2, "https://g/m.mp4", 3, 4, "video/mp4",
                                   "https://g/p.webp", "image/webp"};
  const auto g = from_ffi(gif);
  EXPECT_EQ((morvane_ffi::GifResult{g.id, g.thumbnail_url, g.thumbnail_width, g.thumbnail_height, g.url, g.width,
                                    g.height, g.mime_type, g.preview_url, g.preview_mime_type}),
            gif);

  const morvane_ffi::SearchHit hit{"$e", "!r:hs", "", "@s:hs", "S", "body", -1};
  const auto h = from_ffi(hit);
  EXPECT_EQ((morvane_ffi::SearchHit{h.event_id, h.room_id, h.room_name, h.sender, h.sender_name, h.body, h.ts_ms}),
            hit);
  EXPECT_TRUE(h.room_name.empty());

  const morvane_ffi::RoomDirectoryEntryFfi dir{"!d:hs", "D", "t", "#d:hs", "mxc://hs/d", "knock_restricted", true,
                                               std::numeric_limits<std::uint64_t>::max()};
  const auto d = from_ffi(dir);
  EXPECT_EQ((morvane_ffi::RoomDirectoryEntryFfi{d.room_id, d.name, d.topic, d.alias, d.avatar_url, d.join_rule,
                                                d.is_world_readable, d.joined_members}),
            dir);

  const morvane_ffi::MediaIndexRowFfi row{"$m", 5, "@s:hs", "S", "mxc://hs/s", 1, "cap", "mxc://hs/src", true,
                                          "{\"k\":1}", "mxc://hs/th", true, "{\"k\":2}", 640, 480, "bh", 9000,
                                          "video/webm", true, false, true, false, true, false};
  const auto m = from_ffi(row);
  EXPECT_EQ((morvane_ffi::MediaIndexRowFfi{m.event_id, m.ts_ms, m.sender, m.sender_name, m.sender_avatar_mxc, m.kind,
                                           m.caption, m.src_mxc, m.src_encrypted, m.src_json, m.thumb_mxc,
                                           m.thumb_encrypted, m.thumb_json, m.media_w, m.media_h, m.blurhash,
                                           m.duration_ms, m.video_mime, m.video_autoplay, m.video_loop,
                                           m.video_no_audio, m.video_hide_controls, m.video_gif, m.image_animated}),
            row);

  const morvane_ffi::RoomExportProgressFfi prog{7, "!r:hs", 100, 2048, 10, 20, 5, 3, 11, 12, 13, true, true, 4, 9};
  const auto p = from_ffi(prog);
  EXPECT_EQ((morvane_ffi::RoomExportProgressFfi{p.request_id, p.room_id, p.events_written, p.bytes_written,
                                                p.oldest_ts_ms, p.newest_ts_ms, p.history_start_ts_ms, p.stop_at_ts_ms,
                                                p.export_counter_1, p.export_counter_2, p.export_counter_3,
                                                p.stage_flag, p.finalizing, p.finalize_done, p.finalize_total}),
            prog);

  const morvane_ffi::RtcParticipantInfo part{"PA_1", "@u:hs", "DEV", false, true, true};
  const auto r = from_ffi(part);
  EXPECT_EQ((morvane_ffi::RtcParticipantInfo{r.participant_id, r.user_id, r.device_id, r.audio_muted, r.video_muted,
                                             r.screen_sharing}),
            part);

  const morvane_ffi::RoomSecurityStateFfi sec{true, "invite", true, "joined"};
  const auto s = from_ffi(sec);
  EXPECT_EQ((morvane_ffi::RoomSecurityStateFfi{s.is_encrypted, s.join_rule, s.guest_can_join, s.history_visibility}),
            sec);
}

TEST(CallbackRecordTwins, EmptyRecordsKeepTheirMeaning) {
  // A participant that publishes nothing is muted both ways and not sharing.
  const auto r = from_ffi(morvane_ffi::RtcParticipantInfo{});
  EXPECT_TRUE(r.audio_muted);
  EXPECT_TRUE(r.video_muted);
  EXPECT_FALSE(r.screen_sharing);
  // A room without history visibility state reads "shared", without join rules "".
  const auto s = from_ffi(morvane_ffi::RoomSecurityStateFfi{});
  EXPECT_EQ(s.history_visibility, "shared");
  EXPECT_TRUE(s.join_rule.empty());
}

TEST(BackupProgressTwin, UnknownStatesBecomeZeroCountsStay) {
  const std::pair<std::uint8_t, std::uint8_t> states[] = {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 0}, {7, 0}, {255, 0}};
  for (const auto& [in, want] : states) {
    const auto b = from_ffi(morvane_ffi::BackupProgress{in, 1234, 5});
    EXPECT_EQ(b.state, want) << int(in);
    EXPECT_EQ(b.key_count, 1234u);
    EXPECT_EQ(b.aux_count, 5u);
  }
}

TEST(CallbackRecordTwins, VectorsKeepTheEngineOrder) {
  std::vector<morvane_ffi::SearchHit> hits(3);
  hits[0].event_id = "$3";
  hits[1].event_id = "$1";
  hits[2].event_id = "$2";
  const auto twins = ffi_vec<SearchHit>(hits);
  ASSERT_EQ(twins.size(), 3u);
  EXPECT_EQ(twins[0].event_id, "$3");
  EXPECT_EQ(twins[1].event_id, "$1");
  EXPECT_EQ(twins[2].event_id, "$2");
  EXPECT_TRUE(ffi_vec<GifResult>(std::vector<morvane_ffi::GifResult>{}).empty());
  std::vector<morvane_ffi::RtcParticipantInfo> parts(2);
  parts[1].participant_id = "B";
  EXPECT_EQ(ffi_vec<RtcParticipantInfo>(parts).at(1).participant_id, "B");
}

}  // namespace
}  // namespace morvane
