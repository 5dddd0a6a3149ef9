#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

#include "app/event.hpp"

namespace morvane {
namespace {

const std::string kEnc = R"({"url":"mxc://hs/enc","key":{"k":"x"},"iv":"i","hashes":{}})";

// A record with every field set to a value of its own, so a member copied
// from the wrong field shows.
morvane_ffi::TimelineEvent full_record(std::string kind) {
  morvane_ffi::TimelineEvent r;
  r.event_id = "$ev";
  r.room_id = "!room:hs";
  r.sender = "@bob:hs";
  r.sender_display_name = "Bob";
  r.sender_name_ambiguous = true;
  r.sender_avatar_url = "mxc://hs/bob";
  r.sender_status_emoji = "\xF0\x9F\x8C\xB4";
  r.sender_status_text = "away";
  r.body = "hello";
  r.timestamp_ms = 1'700'000'000'001;
  r.kind = std::move(kind);
  r.media_url = "mxc://hs/media";
  r.media_encryption = kEnc;
  r.width = 640;
  r.height = 480;
  r.file_url = "mxc://hs/file";
  r.file_encryption = "";
  r.attachment_name = "song.ogg";
  r.size_bytes = 12345;
  r.file_name = "report.pdf";
  r.media_file_name = "photo.jpg";
  r.image_mime_type = "image/jpeg";
  r.file_mime_type = "application/pdf";
  r.audio_url = "mxc://hs/audio";
  r.audio_encryption = kEnc + " ";
  r.duration_ms = 4200;
  r.waveform = {0, 512, 1024};
  r.audio_mime_type = "audio/ogg";
  r.video_thumbnail_url = "mxc://hs/vthumb";
  r.video_thumbnail_encryption = "";
  r.image_thumbnail_url = "mxc://hs/ithumb";
  r.image_thumbnail_encryption = kEnc + "  ";
  r.video_duration_ms = 9000;
  r.video_mime_type = "video/mp4";
  r.hint_autoplay = true;
  r.hint_loop = false;
  r.hint_no_audio = true;
  r.hint_hide_controls = false;
  r.hint_gif = true;
  r.link_previews = {{"https://a.example/", "A", "d", "https://a.example/c", "mxc://hs/p", "", 10, 20}};
  r.has_sender_previews = true;
  r.reactions = {{"\xF0\x9F\x91\x8D", 2, true, "", {"@a:hs", "@b:hs"}}, {":cat:", 1, false, "mxc://hs/cat", {"@c:hs"}}};
  r.read_receipts = {{"@z:hs", "Z", "mxc://hs/z", 300}, {"@a:hs", "@a:hs", "", 100}};
  r.reply_to_event_id = "$parent";
  r.reply_sender = "@carol:hs";
  r.reply_body = "earlier";
  r.reply_formatted_body = "<b>earlier</b>";
  r.reply_redacted = true;
  r.reply_image_url = "mxc://hs/rimg";
  r.reply_image_encryption = "{}";
  r.edited = true;
  r.formatted_body = "<i>hello</i>";
  r.blurhash = "LKO2?U%2Tw=w";
  r.sticker_info_json = R"({"w":64})";
  r.is_animated = true;
  r.send_state = "failed";
  r.send_error = "insecure_devices";
  r.send_error_recoverable = true;
  r.transaction_id = "txn1";
  r.send_blocking_users = {"@x:hs", "@y:hs"};
  r.latitude = 51.5;
  r.longitude = -0.125;
  r.geo_uri = "geo:51.5,-0.125";
  r.is_live_location = true;
  r.live_location_active = false;
  r.live_until_ms = 77;
  r.location_timestamp_ms = 78;
  r.location_pending = true;
  r.poll_answers = {{"a", "Yes", 3, true}, {"b", "No", 1, false}};
  r.poll_max_selections = 2;
  r.poll_ended = true;
  r.poll_results_visible = false;
  r.poll_total_votes = 4;
  r.thread_root_id = "$root";
  r.is_thread_root = true;
  r.thread_reply_count = 7;
  r.thread_latest_sender = "Dan";
  r.thread_latest_body = "latest";
  r.thread_latest_ts_ms = 555;
  r.membership_action = "kicked_and_banned";
  r.member_user_id = "@eve:hs";
  r.member_display_name = "Eve";
  r.member_avatar_url = "mxc://hs/eve";
  r.membership_reason = "spam";
  r.room_name = "New";
  r.previous_room_name = "Old";
  r.replacement_room_id = "!new:hs";
  r.gallery_items = {
      {"m.image", "pic", "mxc://hs/g1", "", "mxc://hs/g1t", kEnc, 100, 50, "image/png", "g1.png", 999, 0, {}, "bh", true},
      {"m.audio", "clip", "mxc://hs/g2", kEnc, "", "", 0, 0, "audio/ogg", "g2.ogg", 5, 3000, {1, 2}, "", false},
  };
  r.is_forwarded = true;
  r.forward_sender = "@fw:hs";
  r.forward_sender_name = "Fw";
  r.forward_room_id = "!fw:hs";
  r.forward_event_id = "$fw";
  r.forward_ts_ms = 888;
  r.bot_command = "roll";
  r.bot_command_args = R"({"dice":"2d6"})";
  r.profile_id = "work";
  r.profile_display_name = "Bob at work";
  r.profile_has_avatar = true;
  r.profile_avatar_url = "mxc://hs/prof";
  r.profile_avatar_encryption = kEnc;
  return r;
}

void expect_source(const std::shared_ptr<MediaSource>& s, const std::string& url, const std::string& enc,
                   const char* what) {
  if (url.empty()) {
    EXPECT_EQ(s, nullptr) << what;
    return;
  }
  ASSERT_NE(s, nullptr) << what;
  EXPECT_EQ(s->mxc_url(), url) << what;
  EXPECT_EQ(s->is_encrypted(), !enc.empty()) << what;
  EXPECT_EQ(s->fetch_token(), enc.empty() ? url : enc) << what;
}

template <class T>
bool is_a(const Event& e) {
  return dynamic_cast<const T*>(&e) != nullptr;
}

template <class T>
const T& as(const Event& e) {
  const auto* p = dynamic_cast<const T*>(&e);
  if (p == nullptr) throw std::logic_error("unexpected event class");
  return *p;
}

TEST(MakeEvent, EveryKindWordPicksItsClassAndCode) {
  struct Case {
    const char* word;
    EventKind code;
    bool (*is_class)(const Event&);
  };
  const Case cases[] = {
      {"m.text", EventKind::text, &is_a<TextEvent>},
      {"m.emote", EventKind::emote, &is_a<EmoteEvent>},
      {"m.image", EventKind::image, &is_a<ImageEvent>},
      {"m.notice", EventKind::notice, &is_a<NoticeEvent>},
      {"m.sticker", EventKind::sticker, &is_a<StickerEvent>},
      {"m.redacted", EventKind::redacted, &is_a<RedactedEvent>},
      {"m.utd", EventKind::utd, &is_a<UtdEvent>},
      {"m.file", EventKind::file, &is_a<FileEvent>},
      {"m.audio", EventKind::audio, &is_a<AudioEvent>},
      {"m.voice", EventKind::voice, &is_a<VoiceEvent>},
      {"m.video", EventKind::video, &is_a<VideoEvent>},
      {"virtual.date_divider", EventKind::day_separator, &is_a<DaySeparatorEvent>},
      {"virtual.read_marker", EventKind::read_marker, &is_a<ReadMarkerEvent>},
      {"virtual.timeline_start", EventKind::timeline_start, &is_a<TimelineStartEvent>},
      {"m.location", EventKind::location, &is_a<LocationEvent>},
      {"m.poll", EventKind::poll, &is_a<PollEvent>},
      {"m.room.pinned_events", EventKind::pinned_state, &is_a<PinnedStateEvent>},
      {"m.room.name", EventKind::room_name_state, &is_a<RoomNameStateEvent>},
      {"m.room.topic", EventKind::room_topic_state, &is_a<RoomTopicStateEvent>},
      {"m.room.tombstone", EventKind::room_tombstone_state, &is_a<RoomTombstoneStateEvent>},
      {"m.room.server_acl", EventKind::room_server_acl_state, &is_a<RoomServerAclStateEvent>},
      {"org.matrix.msc4075.rtc.notification", EventKind::call_notification, &is_a<CallNotificationEvent>},
      {"m.room.member", EventKind::membership_state, &is_a<MembershipStateEvent>},
      {"dev.unhandled", EventKind::dev_unhandled, &is_a<DevUnhandledEvent>},
      {"m.gallery", EventKind::gallery, &is_a<GalleryEvent>},
  };
  for (const auto& c : cases) {
    const auto e = make_event(full_record(c.word));
    ASSERT_NE(e, nullptr) << c.word;
    EXPECT_EQ(e->event_kind, c.code) << c.word;
    EXPECT_TRUE(c.is_class(*e)) << c.word;
    EXPECT_EQ(dynamic_cast<const UnhandledEvent*>(e.get()), nullptr) << c.word;
    // The shared part, reply, reactions and receipts included, crosses for every kind.
    EXPECT_EQ(e->reply_to_event_id, "$parent") << c.word;
    EXPECT_EQ(e->reactions.size(), 2u) << c.word;
    EXPECT_EQ(e->read_receipts.size(), 2u) << c.word;
  }
  // The codes the views switch on are fixed.
  EXPECT_EQ(static_cast<std::uint32_t>(EventKind::emote), 9u);
  EXPECT_EQ(static_cast<std::uint32_t>(EventKind::room_topic_state), 25u);
}

TEST(MakeEvent, UnknownWordsBecomeUnhandledKeepingTheWord) {
  for (const char* word : {"m.room.create", "", "M.TEXT", "m.text ", "m.image.extra"}) {
    const auto e = make_event(full_record(word));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->event_kind, EventKind::unhandled) << word;
    EXPECT_EQ(as<UnhandledEvent>(*e).kind, word);
    EXPECT_EQ(e->body, "hello") << word;
  }
  EXPECT_EQ(Event{}.event_kind, EventKind::unhandled);
}

TEST(MakeEvent, EveryBaseMemberIsCopied) {
  const auto r = full_record("m.text");
  const auto e = make_event(r);
  EXPECT_EQ(e->event_id, r.event_id);
  EXPECT_EQ(e->room_id, r.room_id);
  EXPECT_EQ(e->sender, r.sender);
  EXPECT_EQ(e->sender_display_name, r.sender_display_name);
  EXPECT_TRUE(e->sender_name_ambiguous);
  EXPECT_EQ(e->sender_avatar_url, r.sender_avatar_url);
  EXPECT_EQ(e->sender_status_emoji, r.sender_status_emoji);
  EXPECT_EQ(e->sender_status_text, r.sender_status_text);
  EXPECT_EQ(e->body, r.body);
  EXPECT_EQ(e->formatted_body, r.formatted_body);
  EXPECT_EQ(e->timestamp_ms, r.timestamp_ms);

  ASSERT_EQ(e->reactions.size(), 2u);
  EXPECT_EQ(e->reactions[0].key, "\xF0\x9F\x91\x8D");
  EXPECT_EQ(e->reactions[0].count, 2u);
  EXPECT_TRUE(e->reactions[0].reacted_by_me);
  EXPECT_EQ(e->reactions[0].image, nullptr);
  EXPECT_EQ(e->reactions[0].senders, (std::vector<std::string>{"@a:hs", "@b:hs"}));
  EXPECT_EQ(e->reactions[1].key, ":cat:");
  EXPECT_FALSE(e->reactions[1].reacted_by_me);
  expect_source(e->reactions[1].image, "mxc://hs/cat", "", "reaction image");

  ASSERT_EQ(e->read_receipts.size(), 2u);
  EXPECT_EQ(e->read_receipts[0], (ReadReceipt{"@z:hs", "Z", "mxc://hs/z", 300}));
  EXPECT_EQ(e->read_receipts[1], (ReadReceipt{"@a:hs", "@a:hs", "", 100}));
  ASSERT_EQ(e->link_previews.size(), 1u);
  EXPECT_EQ(to_ffi(e->link_previews[0]), r.link_previews[0]);
  EXPECT_TRUE(e->has_sender_previews);

  EXPECT_EQ(e->reply_to_event_id, r.reply_to_event_id);
  EXPECT_EQ(e->reply_sender, r.reply_sender);
  EXPECT_EQ(e->reply_body, r.reply_body);
  EXPECT_EQ(e->reply_formatted_body, r.reply_formatted_body);
  EXPECT_TRUE(e->reply_redacted);
  EXPECT_EQ(e->reply_image_url, r.reply_image_url);
  EXPECT_EQ(e->reply_image_encryption, r.reply_image_encryption);
  EXPECT_TRUE(e->edited);
  EXPECT_TRUE(e->is_forwarded);
  EXPECT_EQ(e->forward_sender, r.forward_sender);
  EXPECT_EQ(e->forward_sender_name, r.forward_sender_name);
  EXPECT_EQ(e->forward_room_id, r.forward_room_id);
  EXPECT_EQ(e->forward_event_id, r.forward_event_id);
  EXPECT_EQ(e->forward_ts_ms, r.forward_ts_ms);
  EXPECT_EQ(e->bot_command, r.bot_command);
  EXPECT_EQ(e->bot_command_args, r.bot_command_args);
  EXPECT_EQ(e->profile_id, r.profile_id);
  EXPECT_EQ(e->profile_display_name, r.profile_display_name);
  EXPECT_TRUE(e->profile_has_avatar);
  EXPECT_EQ(e->profile_avatar_url, r.profile_avatar_url);
  EXPECT_EQ(e->profile_avatar_encryption, r.profile_avatar_encryption);
  EXPECT_EQ(e->thread_root_id, r.thread_root_id);
  EXPECT_TRUE(e->is_thread_root);
  EXPECT_EQ(e->thread_reply_count, r.thread_reply_count);
  EXPECT_EQ(e->thread_latest_sender, r.thread_latest_sender);
  EXPECT_EQ(e->thread_latest_body, r.thread_latest_body);
  EXPECT_EQ(e->thread_latest_ts_ms, r.thread_latest_ts_ms);
  EXPECT_EQ(e->send_state, r.send_state);
  EXPECT_EQ(e->send_error, r.send_error);
  EXPECT_TRUE(e->send_error_recoverable);
  EXPECT_EQ(e->transaction_id, r.transaction_id);
  EXPECT_EQ(e->send_blocking_users, r.send_blocking_users);
}

TEST(MakeEvent, MediaKindsTakeTheirOwnFields) {
  const auto r = full_record("");
  {
    const auto e = make_event(full_record("m.image"));
    const auto& i = as<ImageEvent>(*e);
    expect_source(i.source, r.media_url, r.media_encryption, "image");
    expect_source(i.thumbnail, r.image_thumbnail_url, r.image_thumbnail_encryption, "image thumb");
    EXPECT_EQ(i.width, 640u);
    EXPECT_EQ(i.height, 480u);
    EXPECT_EQ(i.file_name, "photo.jpg");
    EXPECT_EQ(i.mime_type, "image/jpeg");
    EXPECT_EQ(i.blurhash, r.blurhash);
    EXPECT_TRUE(i.is_animated);
  }
  {
    const auto e = make_event(full_record("m.sticker"));
    const auto& s = as<StickerEvent>(*e);
    expect_source(s.source, r.media_url, r.media_encryption, "sticker");
    expect_source(s.thumbnail, r.image_thumbnail_url, r.image_thumbnail_encryption, "sticker thumb");
    EXPECT_EQ(s.width, 640u);
    EXPECT_EQ(s.height, 480u);
    EXPECT_EQ(s.blurhash, r.blurhash);
    EXPECT_EQ(s.info_json, r.sticker_info_json);
    EXPECT_TRUE(s.is_animated);
  }
  {
    const auto e = make_event(full_record("m.video"));
    const auto& v = as<VideoEvent>(*e);
    expect_source(v.source, r.media_url, r.media_encryption, "video");
    expect_source(v.thumbnail, r.video_thumbnail_url, "", "video thumb");
    EXPECT_EQ(v.mime_type, "video/mp4");
    EXPECT_EQ(v.width, 640u);
    EXPECT_EQ(v.height, 480u);
    EXPECT_EQ(v.duration_ms, 9000u);
    EXPECT_EQ(v.file_name, "photo.jpg");
    EXPECT_EQ(v.blurhash, r.blurhash);
    EXPECT_EQ((std::array<bool, 5>{v.hint_autoplay, v.hint_loop, v.hint_no_audio, v.hint_hide_controls, v.hint_gif}),
              (std::array<bool, 5>{true, false, true, false, true}));
  }
  {
    const auto e = make_event(full_record("m.file"));
    const auto& f = as<FileEvent>(*e);
    expect_source(f.source, r.file_url, "", "file");
    EXPECT_EQ(f.size_bytes, 12345u);
    EXPECT_EQ(f.file_name, "report.pdf");
    EXPECT_EQ(f.mime_type, "application/pdf");
  }
  {
    const auto e = make_event(full_record("m.audio"));
    const auto& a = as<AudioEvent>(*e);
    expect_source(a.source, r.audio_url, r.audio_encryption, "audio");
    EXPECT_EQ(a.mime_type, "audio/ogg");
    EXPECT_EQ(a.duration_ms, 4200u);
    EXPECT_EQ(a.name, "song.ogg");
    EXPECT_EQ(a.size_bytes, 12345u);
  }
  {
    const auto e = make_event(full_record("m.voice"));
    const auto& v = as<VoiceEvent>(*e);
    expect_source(v.source, r.audio_url, r.audio_encryption, "voice");
    EXPECT_EQ(v.mime_type, "audio/ogg");
    EXPECT_EQ(v.duration_ms, 4200u);
    EXPECT_EQ(v.waveform, r.waveform);
  }
}

TEST(MakeEvent, OtherKindsTakeTheirOwnFields) {
  {
    const auto e = make_event(full_record("m.location"));
    const auto& l = as<LocationEvent>(*e);
    EXPECT_EQ(l.latitude, 51.5);
    EXPECT_EQ(l.longitude, -0.125);
    EXPECT_EQ(l.geo_uri, "geo:51.5,-0.125");
    EXPECT_TRUE(l.is_live);
    EXPECT_FALSE(l.live_active);
    EXPECT_TRUE(l.location_pending);
    EXPECT_EQ(l.live_until_ms, 77u);
    EXPECT_EQ(l.location_timestamp_ms, 78u);
  }
  {
    const auto e = make_event(full_record("m.poll"));
    const auto& p = as<PollEvent>(*e);
    ASSERT_EQ(p.answers.size(), 2u);
    EXPECT_EQ(p.answers[0], (PollAnswer{"a", "Yes", 3, true}));
    EXPECT_EQ(p.answers[1], (PollAnswer{"b", "No", 1, false}));
    EXPECT_EQ(p.max_selections, 2u);
    EXPECT_TRUE(p.ended);
    EXPECT_FALSE(p.results_visible);
    EXPECT_EQ(p.total_votes, 4u);
  }
  {
    const auto e = make_event(full_record("m.room.member"));
    const auto& m = as<MembershipStateEvent>(*e);
    EXPECT_EQ(m.action, MembershipAction::kicked_and_banned);
    EXPECT_EQ(m.user_id, "@eve:hs");
    EXPECT_EQ(m.display_name, "Eve");
    EXPECT_EQ(m.avatar_url, "mxc://hs/eve");
    EXPECT_EQ(m.reason, "spam");
  }
  {
    const auto e = make_event(full_record("m.room.name"));
    EXPECT_EQ(as<RoomNameStateEvent>(*e).name, "New");
    EXPECT_EQ(as<RoomNameStateEvent>(*e).previous_name, "Old");
    EXPECT_EQ(as<RoomTombstoneStateEvent>(*make_event(full_record("m.room.tombstone"))).replacement_room_id, "!new:hs");
  }
  {
    const auto r = full_record("m.gallery");
    const auto e = make_event(r);
    const auto& g = as<GalleryEvent>(*e);
    ASSERT_EQ(g.items.size(), 2u);
    const auto& a = g.items[0];
    EXPECT_EQ(a.kind, GalleryItemKind::image);
    EXPECT_EQ(a.body, "pic");
    expect_source(a.source, "mxc://hs/g1", "", "gallery 0");
    expect_source(a.thumbnail, "mxc://hs/g1t", kEnc, "gallery 0 thumb");
    EXPECT_EQ(a.width, 100u);
    EXPECT_EQ(a.height, 50u);
    EXPECT_EQ(a.mime_type, "image/png");
    EXPECT_EQ(a.file_name, "g1.png");
    EXPECT_EQ(a.size_bytes, 999u);
    EXPECT_EQ(a.blurhash, "bh");
    EXPECT_TRUE(a.is_animated);
    const auto& b = g.items[1];
    EXPECT_EQ(b.kind, GalleryItemKind::audio);
    expect_source(b.source, "mxc://hs/g2", kEnc, "gallery 1");
    EXPECT_EQ(b.thumbnail, nullptr);
    EXPECT_EQ(b.duration_ms, 3000u);
    EXPECT_EQ(b.waveform, (std::vector<std::uint16_t>{1, 2}));
    EXPECT_FALSE(b.is_animated);
  }
}

TEST(MakeSource, EmptyUrlGivesNothingEmptyDescriptionGivesPlain) {
  EXPECT_EQ(make_source("", ""), nullptr);
  EXPECT_EQ(make_source("", kEnc), nullptr);
  expect_source(make_source("mxc://hs/a", ""), "mxc://hs/a", "", "plain");
  expect_source(make_source("mxc://hs/a", kEnc), "mxc://hs/a", kEnc, "encrypted");
  expect_source(MediaSource::encrypted("mxc://hs/b", "{}"), "mxc://hs/b", "{}", "factory");
  expect_source(MediaSource::plain("mxc://hs/c"), "mxc://hs/c", "", "factory");
}

TEST(WordParsers, MembershipAndGalleryKinds) {
  const std::pair<const char*, std::uint32_t> actions[] = {
      {"join", 0},           {"left", 1},
      {"banned", 2},         {"unbanned", 3},
      {"kicked", 4},         {"invited", 5},
      {"kicked_and_banned", 6}, {"invitation_accepted", 7},
      {"invitation_rejected", 8}, {"invitation_revoked", 9},
      {"knocked", 10},       {"knock_accepted", 11},
      {"knock_retracted", 12}, {"knock_denied", 13},
      {"avatar_changed", 14}, {"avatar_removed", 15},
      {"display_name_changed", 16}, {"display_name_removed", 17},
      {"profile_changed", 18}, {"Left", 0},
      {"", 0},               {"left ", 0},
      {"something_else", 0},
  };
  for (const auto& [word, value] : actions) {
    EXPECT_EQ(static_cast<std::uint32_t>(parse_membership_action(word)), value) << word;
  }
  const std::pair<const char*, std::uint32_t> kinds[] = {
      {"m.image", 0}, {"m.video", 1}, {"m.audio", 2}, {"m.file", 3}, {"m.Image", 3}, {"", 3}, {"m.sticker", 3},
  };
  for (const auto& [word, value] : kinds) {
    EXPECT_EQ(static_cast<std::uint32_t>(parse_gallery_item_kind(word)), value) << word;
  }
}

}  // namespace
}  // namespace morvane
