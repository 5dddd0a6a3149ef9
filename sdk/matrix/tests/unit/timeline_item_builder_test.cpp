#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "matrix/timeline/event_item_builder.hpp"
#include "matrix/timeline/member_content.hpp"

namespace matrix {
namespace {

using nlohmann::json;

json event(std::string type, json content, json extra = json::object()) {
  json e = {{"event_id", "$e1"},       {"sender", "@alice:hs"}, {"type", std::move(type)},
            {"origin_server_ts", 1700}, {"room_id", "!r:hs"},    {"content", std::move(content)}};
  for (auto& [key, value] : extra.items()) e[key] = value;
  return e;
}

json state(std::string type, std::string state_key, json content, json extra = json::object()) {
  extra["state_key"] = std::move(state_key);
  return event(std::move(type), std::move(content), std::move(extra));
}

EventItem build(const json& e) {
  auto item = event_item_from_json(RawTimelineEvent{e, std::nullopt});
  EXPECT_TRUE(item.has_value()) << e.dump();
  return item ? std::move(*item) : EventItem{};
}

const MessageType& message_of(const EventItem& item) {
  static const MessageType empty = CustomMessage{};
  const auto* message = std::get_if<MessageContent>(&item.content);
  EXPECT_NE(message, nullptr);
  return message ? message->type : empty;
}

const json kEncryptedFile = {
    {"url", "mxc://hs/cipher"},
    {"key", {{"kty", "oct"}, {"key_ops", {"encrypt", "decrypt"}}, {"alg", "A256CTR"}, {"k", "a2V5"}, {"ext", true}}},
    {"iv", "aXY"},
    {"hashes", {{"sha256", "aGFzaA"}}},
    {"v", "v2"}};

TEST(TimelineItemBuilder, ReadsTheEnvelopeOfARemoteEvent) {
  const json e = event("m.room.message", {{"msgtype", "m.text"}, {"body", "hi"}});
  auto item = build(e);
  EXPECT_EQ(item.sender, "@alice:hs");
  EXPECT_EQ(item.timestamp_ms, 1700u);
  EXPECT_EQ(item.event_id(), "$e1");
  EXPECT_FALSE(item.transaction_id());
  EXPECT_FALSE(item.is_local_echo());
  EXPECT_TRUE(std::holds_alternative<ProfileNotRequested>(item.sender_profile));
  ASSERT_TRUE(item.original_json);
  EXPECT_EQ(json::parse(*item.original_json), e);
  EXPECT_EQ(item.latest_json(), item.original_json);
  EXPECT_FALSE(item.edited);
}

TEST(TimelineItemBuilder, EnvelopesWithoutIdSenderOrTypeGiveNoItem) {
  for (const char* key : {"event_id", "sender", "type"}) {
    json e = event("m.room.message", {{"msgtype", "m.text"}, {"body", "hi"}});
    e.erase(key);
    EXPECT_FALSE(event_item_from_json(RawTimelineEvent{e, std::nullopt})) << key;
  }
  EXPECT_FALSE(event_item_from_json(RawTimelineEvent{json::array(), std::nullopt}));
  EXPECT_FALSE(event_item_from_json_text("{not json"));
  EXPECT_FALSE(event_item_from_json_text("\"text\""));
  EXPECT_TRUE(event_item_from_json_text(event("m.room.message", {{"msgtype", "m.text"}, {"body", "x"}}).dump()));
}

struct MessageCase {
  const char* name;
  json content;
  std::function<void(const MessageType&)> check;
};

TEST(TimelineItemBuilder, ReadsEveryMessageType) {
  const std::vector<MessageCase> cases = {
      {"text with html and previews",
       {{"msgtype", "m.text"},
        {"body", "see https://a.example"},
        {"format", "org.matrix.custom.html"},
        {"formatted_body", "<b>see</b>"},
        {"com.beeper.linkpreviews",
         {{{"matched_url", "https://a.example"},
           {"og:title", "A"},
           {"og:image", "mxc://hs/img"},
           {"og:image:width", 40},
           {"og:image:height", 30},
           {"matrix:image:size", 999}},
          {{"matched_url", "https://b.example"}, {"beeper:image:encryption", kEncryptedFile}},
          "not an object"}}},
       [](const MessageType& t) {
         const auto& m = std::get<TextMessage>(t);
         EXPECT_EQ(m.body, "see https://a.example");
         ASSERT_TRUE(m.formatted);
         EXPECT_TRUE(m.formatted->is_html());
         EXPECT_EQ(m.formatted->body, "<b>see</b>");
         ASSERT_TRUE(m.link_previews);
         ASSERT_EQ(m.link_previews->size(), 2u);
         const auto& first = (*m.link_previews)[0];
         EXPECT_EQ(first.title, "A");
         ASSERT_TRUE(first.image);
         EXPECT_EQ(first.image->source.url, "mxc://hs/img");
         EXPECT_FALSE(first.image->source.is_encrypted());
         EXPECT_EQ(first.image->width, 40u);
         EXPECT_EQ(first.image->size, 999u);
         const auto& second = (*m.link_previews)[1];
         ASSERT_TRUE(second.image);
         EXPECT_TRUE(second.image->source.is_encrypted());
         EXPECT_EQ(second.image->source.url, "mxc://hs/cipher");
       }},
      {"text without previews",
       {{"msgtype", "m.text"}, {"body", "plain"}},
       [](const MessageType& t) {
         const auto& m = std::get<TextMessage>(t);
         EXPECT_FALSE(m.formatted);
         EXPECT_FALSE(m.link_previews);
       }},
      {"text with an empty preview list",
       {{"msgtype", "m.text"}, {"body", "plain"}, {"com.beeper.linkpreviews", json::array()}},
       [](const MessageType& t) {
         const auto& m = std::get<TextMessage>(t);
         ASSERT_TRUE(m.link_previews);
         EXPECT_TRUE(m.link_previews->empty());
       }},
      {"notice",
       {{"msgtype", "m.notice"}, {"body", "n"}, {"format", "other"}, {"formatted_body", "<i>n</i>"}},
       [](const MessageType& t) {
         const auto& m = std::get<NoticeMessage>(t);
         ASSERT_TRUE(m.formatted);
         EXPECT_FALSE(m.formatted->is_html());
       }},
      {"emote", {{"msgtype", "m.emote"}, {"body", "waves"}},
       [](const MessageType& t) { EXPECT_EQ(std::get<EmoteMessage>(t).body, "waves"); }},
      {"plain image with full info",
       {{"msgtype", "m.image"},
        {"body", "caption"},
        {"filename", "cat.png"},
        {"url", "mxc://hs/cat"},
        {"info",
         {{"mimetype", "image/png"},
          {"size", 1234},
          {"w", 640},
          {"h", 480},
          {"xyz.amorgan.blurhash", "LKO2"},
          {"is_animated", false},
          {"thumbnail_file", kEncryptedFile},
          {"thumbnail_info", {{"w", 64}, {"h", 48}, {"mimetype", "image/jpeg"}, {"size", 100}}}}}},
       [](const MessageType& t) {
         const auto& m = std::get<ImageMessage>(t);
         EXPECT_EQ(m.filename, "cat.png");
         EXPECT_EQ(m.source.url, "mxc://hs/cat");
         EXPECT_FALSE(m.source.is_encrypted());
         ASSERT_TRUE(m.info);
         EXPECT_EQ(m.info->mimetype, "image/png");
         EXPECT_EQ(m.info->size, 1234u);
         EXPECT_EQ(m.info->width, 640u);
         EXPECT_EQ(m.info->height, 480u);
         EXPECT_EQ(m.info->blurhash, "LKO2");
         EXPECT_EQ(m.info->is_animated, false);
         ASSERT_TRUE(m.info->thumbnail_source);
         EXPECT_TRUE(m.info->thumbnail_source->is_encrypted());
         ASSERT_TRUE(m.info->thumbnail_info);
         EXPECT_EQ(m.info->thumbnail_info->width, 64u);
       }},
      {"encrypted image without info",
       {{"msgtype", "m.image"}, {"body", "img"}, {"file", kEncryptedFile}},
       [](const MessageType& t) {
         const auto& m = std::get<ImageMessage>(t);
         ASSERT_TRUE(m.source.encrypted);
         EXPECT_EQ(m.source.url, "mxc://hs/cipher");
         EXPECT_EQ(m.source.encrypted->key, "a2V5");
         EXPECT_EQ(m.source.encrypted->iv, "aXY");
         EXPECT_EQ(m.source.encrypted->hashes.at("sha256"), "aGFzaA");
         EXPECT_EQ(m.source.encrypted->version, "v2");
         EXPECT_EQ(m.source.encrypted->to_json(), kEncryptedFile);
         EXPECT_FALSE(m.info);
         EXPECT_FALSE(m.filename);
       }},
      {"video with duration",
       {{"msgtype", "m.video"},
        {"body", "clip.mp4"},
        {"url", "mxc://hs/v"},
        {"info", {{"duration", 3500}, {"w", 1}, {"h", 2}, {"mimetype", "video/mp4"}, {"thumbnail_url", "mxc://hs/t"}}}},
       [](const MessageType& t) {
         const auto& m = std::get<VideoMessage>(t);
         ASSERT_TRUE(m.info);
         EXPECT_EQ(m.info->duration_ms, 3500u);
         ASSERT_TRUE(m.info->thumbnail_source);
         EXPECT_EQ(m.info->thumbnail_source->url, "mxc://hs/t");
       }},
      {"audio",
       {{"msgtype", "m.audio"}, {"body", "song.ogg"}, {"url", "mxc://hs/a"}, {"info", {{"duration", 61000.0}}}},
       [](const MessageType& t) {
         const auto& m = std::get<AudioMessage>(t);
         EXPECT_FALSE(m.voice);
         EXPECT_FALSE(m.audio);
         ASSERT_TRUE(m.info);
         EXPECT_EQ(m.info->duration_ms, 61000u);  // floats from older clients are accepted
       }},
      {"voice with raw waveform",
       {{"msgtype", "m.audio"},
        {"body", "Voice message"},
        {"url", "mxc://hs/voice"},
        {"org.matrix.msc3245.voice", json::object()},
        {"org.matrix.msc1767.audio", {{"duration", 2000}, {"waveform", {0, 1024, 70000}}}}},
       [](const MessageType& t) {
         const auto& m = std::get<AudioMessage>(t);
         EXPECT_TRUE(m.voice);
         ASSERT_TRUE(m.audio);
         EXPECT_EQ(m.audio->duration_ms, 2000u);
         EXPECT_EQ(m.audio->waveform, (std::vector<std::uint64_t>{0, 1024, 70000}));
       }},
      {"voice with a malformed waveform keeps the message",
       {{"msgtype", "m.audio"},
        {"body", "Voice message"},
        {"url", "mxc://hs/voice"},
        {"org.matrix.msc3245.voice", json::object()},
        {"org.matrix.msc1767.audio", {{"duration", 2000}, {"waveform", {1, -5}}}}},
       [](const MessageType& t) {
         const auto& m = std::get<AudioMessage>(t);
         EXPECT_TRUE(m.voice);
         EXPECT_FALSE(m.audio);
       }},
      {"file with empty filename",
       {{"msgtype", "m.file"}, {"body", "doc.pdf"}, {"filename", ""}, {"url", "mxc://hs/f"}, {"info", {{"size", 5}}}},
       [](const MessageType& t) {
         const auto& m = std::get<FileMessage>(t);
         EXPECT_EQ(m.filename, "");
         EXPECT_EQ(m.info->size, 5u);
       }},
      {"location with block",
       {{"msgtype", "m.location"},
        {"body", "Here"},
        {"geo_uri", "geo:1,2"},
        {"org.matrix.msc3488.location", {{"uri", "geo:3,4"}, {"description", "Home"}}}},
       [](const MessageType& t) {
         const auto& m = std::get<LocationMessage>(t);
         EXPECT_EQ(m.geo_uri, "geo:1,2");
         ASSERT_TRUE(m.location);
         EXPECT_EQ(m.location->uri, "geo:3,4");
         EXPECT_EQ(m.location->description, "Home");
       }},
      {"gallery",
       {{"msgtype", "dev.e2e.gallery"},
        {"body", "trip"},
        {"itemtypes",
         {{{"itemtype", "m.image"}, {"body", "a.png"}, {"url", "mxc://hs/a"}},
          {{"itemtype", "m.video"}, {"body", "b.mp4"}, {"file", kEncryptedFile}},
          {{"itemtype", "m.image"}, {"body", "no source"}},
          {{"itemtype", "org.example.thing"}, {"body", "other"}}}}},
       [](const MessageType& t) {
         const auto& m = std::get<GalleryMessage>(t);
         EXPECT_EQ(msgtype_of(t), "dev.e2e.gallery");
         ASSERT_EQ(m.items.size(), 3u);  // the item without a source is skipped
         EXPECT_TRUE(std::holds_alternative<ImageMessage>(m.items[0]));
         EXPECT_TRUE(std::get<VideoMessage>(m.items[1]).source.is_encrypted());
         EXPECT_EQ(std::get<OtherGalleryItem>(m.items[2]).itemtype, "org.example.thing");
       }},
      {"server notice",
       {{"msgtype", "m.server_notice"}, {"body", "limit"}, {"server_notice_type", "m.server_notice.usage_limit_reached"},
        {"limit_type", "monthly_active_user"}},
       [](const MessageType& t) {
         const auto& m = std::get<ServerNoticeMessage>(t);
         EXPECT_EQ(m.server_notice_type, "m.server_notice.usage_limit_reached");
         EXPECT_EQ(m.limit_type, "monthly_active_user");
       }},
      {"verification request",
       {{"msgtype", "m.key.verification.request"}, {"body", "verify"}, {"from_device", "DEV"},
        {"methods", {"m.sas.v1"}}, {"to", "@bob:hs"}},
       [](const MessageType& t) { EXPECT_EQ(std::get<VerificationRequestMessage>(t).to, "@bob:hs"); }},
      {"custom msgtype",
       {{"msgtype", "org.example.custom"}, {"body", "?"}, {"extra", 1}},
       [](const MessageType& t) {
         const auto& m = std::get<CustomMessage>(t);
         EXPECT_EQ(m.msgtype, "org.example.custom");
         EXPECT_EQ(m.content["extra"], 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = build(event("m.room.message", c.content));
    c.check(message_of(item));
  }
}

struct MalformedCase {
  const char* name;
  json event;
  bool state;
};

TEST(TimelineItemBuilder, MalformedContentOfEachKindFailsToParse) {
  const std::vector<MalformedCase> cases = {
      {"content not an object", event("m.room.message", "text"), false},
      {"message without msgtype", event("m.room.message", {{"body", "x"}}), false},
      {"message with numeric body", event("m.room.message", {{"msgtype", "m.text"}, {"body", 5}}), false},
      {"image without source", event("m.room.message", {{"msgtype", "m.image"}, {"body", "x"}}), false},
      {"image with broken encrypted file",
       event("m.room.message", {{"msgtype", "m.image"}, {"body", "x"}, {"file", {{"url", "mxc://a/b"}}}}), false},
      {"location without geo_uri", event("m.room.message", {{"msgtype", "m.location"}, {"body", "x"}}), false},
      {"gallery without items", event("m.room.message", {{"msgtype", "dev.e2e.gallery"}, {"body", "x"}}), false},
      {"server notice without type", event("m.room.message", {{"msgtype", "m.server_notice"}, {"body", "x"}}), false},
      {"verification request without methods",
       event("m.room.message", {{"msgtype", "m.key.verification.request"}, {"body", "x"}, {"from_device", "D"}, {"to", "@b:hs"}}),
       false},
      {"sticker without url", event("m.sticker", {{"body", "x"}, {"info", json::object()}}), false},
      {"poll without answers",
       event("org.matrix.msc3381.poll.start",
             {{"org.matrix.msc3381.poll.start", {{"question", {{"org.matrix.msc1767.text", "q"}}}}}}),
       false},
      {"poll with an answer without id",
       event("m.poll.start",
             json{{"m.poll", json{{"question", json{{"m.text", json::array({json{{"body", "q"}}})}}},
                                  {"answers", json::array({json{{"m.text", json::array({json{{"body", "a"}}})}}})}}}}),
       false},
      {"call invite without call id", event("m.call.invite", {{"lifetime", 60000}}), false},
      {"member without membership", state("m.room.member", "@bob:hs", {{"displayname", "Bob"}}), true},
      {"room name with numeric name", state("m.room.name", "", {{"name", 3}}), true},
      {"topic missing", state("m.room.topic", "", json::object()), true},
      {"pinned not a list of strings", state("m.room.pinned_events", "", {{"pinned", {1, 2}}}), true},
      {"acl deny not a list", state("m.room.server_acl", "", {{"deny", "evil.example"}}), true},
      {"tombstone without replacement", state("m.room.tombstone", "", {{"body", "moved"}}), true},
      {"beacon info without timeout", state("org.matrix.msc3672.beacon_info", "@alice:hs", {{"live", true}}), true},
      {"state content not an object", state("m.room.topic", "", json::array()), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = build(c.event);
    if (c.state) {
      const auto* failed = std::get_if<FailedToParseState>(&item.content);
      ASSERT_NE(failed, nullptr);
      EXPECT_EQ(failed->event_type, c.event["type"]);
      EXPECT_EQ(failed->state_key, c.event["state_key"]);
      EXPECT_FALSE(failed->error.empty());
    } else {
      const auto* failed = std::get_if<FailedToParseMessageLike>(&item.content);
      ASSERT_NE(failed, nullptr);
      EXPECT_EQ(failed->event_type, c.event["type"]);
      EXPECT_FALSE(failed->error.empty());
    }
  }
}

TEST(TimelineItemBuilder, ReadsStickersPollsAndCalls) {
  auto sticker = build(event("m.sticker", {{"body", "cat"},
                                           {"url", "mxc://hs/s"},
                                           {"info", {{"w", 128}, {"h", 96}, {"mimetype", "image/webp"}, {"is_animated", true}}}}));
  const auto& s = std::get<StickerContent>(sticker.content);
  EXPECT_EQ(s.body, "cat");
  EXPECT_EQ(s.source.url, "mxc://hs/s");
  EXPECT_EQ(s.info.width, 128u);
  EXPECT_EQ(s.info.is_animated, true);
  EXPECT_EQ(s.info.to_json(), (json{{"w", 128}, {"h", 96}, {"mimetype", "image/webp"}, {"is_animated", true}}));

  auto unstable = build(event("org.matrix.msc3381.poll.start",
                              {{"org.matrix.msc1767.text", "Lunch?\n1. Pizza\n2. Soup"},
                               {"org.matrix.msc3381.poll.start",
                                {{"question", {{"org.matrix.msc1767.text", "Lunch?"}}},
                                 {"kind", "org.matrix.msc3381.poll.disclosed"},
                                 {"max_selections", 2},
                                 {"answers",
                                  {{{"id", "p"}, {"org.matrix.msc1767.text", "Pizza"}},
                                   {{"id", "s"}, {"org.matrix.msc1767.text", "Soup"}}}}}}}));
  const auto& poll = std::get<PollContent>(unstable.content);
  EXPECT_EQ(poll.event_type, "org.matrix.msc3381.poll.start");
  EXPECT_EQ(poll.question, "Lunch?");
  EXPECT_EQ(poll.kind, PollKind::Disclosed);
  EXPECT_EQ(poll.max_selections, 2u);
  ASSERT_EQ(poll.answers.size(), 2u);
  EXPECT_EQ(poll.answers[1].id, "s");
  EXPECT_EQ(poll.answers[1].text, "Soup");
  EXPECT_EQ(poll.fallback_text, "Lunch?\n1. Pizza\n2. Soup");
  EXPECT_FALSE(poll.ended());

  auto stable = build(event("m.poll.start",
                            {{"m.poll",
                              {{"kind", "m.undisclosed"},
                               {"question", {{"m.text", {{{"mimetype", "text/html"}, {"body", "<b>Q</b>"}}, {{"body", "Q"}}}}}},
                               {"answers", {{{"m.id", "a"}, {"m.text", {{{"body", "A"}}}}}}}}}}));
  const auto& stable_poll = std::get<PollContent>(stable.content);
  EXPECT_EQ(stable_poll.question, "Q");
  EXPECT_EQ(stable_poll.kind, PollKind::Undisclosed);
  EXPECT_EQ(stable_poll.max_selections, 1u);
  EXPECT_EQ(event_type_of(stable.content), "m.poll.start");

  auto call = build(event("m.call.invite",
                          {{"call_id", "c1"}, {"lifetime", 60000}, {"version", 1},
                           {"offer", {{"type", "offer"}, {"sdp", "v=0\r\nm=audio 9\r\nm=video 9\r\n"}}}}));
  const auto& invite = std::get<CallInvite>(call.content);
  EXPECT_EQ(invite.call_id, "c1");
  EXPECT_EQ(invite.version, "1");
  EXPECT_TRUE(invite.has_video);

  auto ring = build(event("org.matrix.msc4075.rtc.notification",
                          {{"notification_type", "ring"}, {"m.call.intent", "video"}, {"sender_ts", 5},
                           {"lifetime", 30000}, {"m.mentions", {{"room", true}}}}));
  const auto& rtc = std::get<RtcNotification>(ring.content);
  EXPECT_EQ(rtc.notification_type, "ring");
  EXPECT_EQ(rtc.call_intent, "video");
  EXPECT_TRUE(rtc.mentions_room);
  EXPECT_EQ(event_type_of(ring.content), "org.matrix.msc4075.rtc.notification");

  auto plain_notify = build(event("m.rtc.notification", {{"notification_type", "notification"}}));
  EXPECT_FALSE(std::get<RtcNotification>(plain_notify.content).call_intent);
}

TEST(TimelineItemBuilder, UnknownAndRedactedMessageLikeEvents) {
  auto custom = build(event("org.example.event", {{"a", 1}}));
  const auto& other = std::get<OtherMessageLike>(custom.content);
  EXPECT_EQ(other.event_type, "org.example.event");
  EXPECT_EQ(other.content["a"], 1);
  EXPECT_TRUE(is_message_like(custom.content));

  auto redacted = build(event("m.room.message", json::object(),
                              {{"unsigned", {{"redacted_because", {{"type", "m.room.redaction"}}}}}}));
  EXPECT_EQ(std::get<RedactedContent>(redacted.content).event_type, "m.room.message");
}

TEST(TimelineItemBuilder, UndecryptableEventsCarryTheirCause) {
  const json encrypted = event("m.room.encrypted", {{"algorithm", "m.megolm.v1.aes-sha2"}, {"session_id", "S1"},
                                                     {"ciphertext", "..."}});
  auto without_info = build(encrypted);
  const auto& utd = std::get<UndecryptableContent>(without_info.content);
  EXPECT_EQ(utd.algorithm, "m.megolm.v1.aes-sha2");
  EXPECT_EQ(utd.session_id, "S1");
  EXPECT_FALSE(utd.cause);

  crypto::DecryptionFailure failure{crypto::DecryptionFailureCause::MissingRoomKey, "S1", "no key"};
  auto with_info = event_item_from_json(RawTimelineEvent{encrypted, failure});
  ASSERT_TRUE(with_info);
  EXPECT_EQ(std::get<UndecryptableContent>(with_info->content).cause, UtdCause::Unknown);
}

struct UtdCase {
  const char* name;
  crypto::DecryptionFailureCause failure;
  const char* membership;  // "unsigned"."membership", null when absent
  UtdContext context;
  UtdCause expected;
};

TEST(TimelineItemBuilder, MapsDecryptionFailuresToCauses) {
  using F = crypto::DecryptionFailureCause;
  const std::vector<UtdCase> cases = {
      {"missing key", F::MissingRoomKey, nullptr, {}, UtdCause::Unknown},
      {"missing key, member", F::MissingRoomKey, "join", {}, UtdCause::Unknown},
      {"missing key before we joined", F::MissingRoomKey, "leave", {}, UtdCause::SentBeforeJoined},
      {"unknown index before we joined", F::UnknownMessageIndex, "invite", {}, UtdCause::SentBeforeJoined},
      {"historical without backup", F::SentBeforeDeviceExisted, "join", {}, UtdCause::HistoricalBackupDisabled},
      {"historical, backup, unverified", F::SentBeforeDeviceExisted, nullptr, {true, false},
       UtdCause::HistoricalDeviceUnverified},
      {"historical, backup, verified", F::SentBeforeDeviceExisted, nullptr, {true, true}, UtdCause::Unknown},
      {"historical before we joined", F::SentBeforeDeviceExisted, "leave", {}, UtdCause::SentBeforeJoined},
      {"untrusted device", F::UntrustedDevice, nullptr, {}, UtdCause::UnknownDevice},
      {"tampered", F::Tampered, nullptr, {}, UtdCause::Unknown},
      {"store failure", F::StoreFailure, "leave", {}, UtdCause::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json e = event("m.room.encrypted", {{"algorithm", "m.megolm.v1.aes-sha2"}});
    if (c.membership) e["unsigned"] = {{"membership", c.membership}};
    EXPECT_EQ(utd_cause_for(crypto::DecryptionFailure{c.failure, "S", ""}, e, c.context), c.expected);
  }
  EXPECT_EQ(utd_cause_for_withheld_code("m.unverified"), UtdCause::WithheldUnverifiedDevice);
  EXPECT_EQ(utd_cause_for_withheld_code("m.blacklisted"), UtdCause::WithheldBySender);
  EXPECT_EQ(utd_cause_for_withheld_code("m.unavailable"), UtdCause::Unknown);
}

struct MembershipCase {
  const char* previous;  // null: no previous content
  const char* current;
  bool by_self;
  MembershipChangeKind expected;
};

TEST(TimelineItemBuilder, NamesMembershipTransitions) {
  using K = MembershipChangeKind;
  const std::vector<MembershipCase> cases = {
      {nullptr, "join", true, K::Joined},          {"leave", "join", true, K::Joined},
      {"invite", "join", true, K::InvitationAccepted}, {"ban", "join", true, K::Error},
      {"join", "leave", true, K::Left},            {"join", "leave", false, K::Kicked},
      {"invite", "leave", true, K::InvitationRejected}, {"invite", "leave", false, K::InvitationRevoked},
      {"knock", "leave", true, K::KnockRetracted}, {"knock", "leave", false, K::KnockDenied},
      {"ban", "leave", false, K::Unbanned},        {"leave", "leave", true, K::None},
      {"join", "ban", false, K::KickedAndBanned},  {"leave", "ban", false, K::Banned},
      {"invite", "ban", false, K::Banned},         {"ban", "ban", false, K::None},
      {nullptr, "invite", false, K::Invited},      {"knock", "invite", false, K::KnockAccepted},
      {"invite", "invite", false, K::None},        {"join", "invite", false, K::Error},
      {nullptr, "knock", true, K::Knocked},        {"knock", "knock", true, K::None},
      {"ban", "knock", true, K::Error},            {"leave", "xyz", true, K::NotImplemented},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.previous ? c.previous : "none") + " -> " + c.current);
    auto previous = c.previous ? std::optional<std::string>(c.previous) : std::nullopt;
    EXPECT_EQ(membership_change_kind(previous, c.current, c.by_self), c.expected);
  }
}

TEST(TimelineItemBuilder, MemberEventsBecomeMembershipOrProfileChanges) {
  auto joined = build(state("m.room.member", "@alice:hs",
                            {{"membership", "join"}, {"displayname", "Alice"}, {"avatar_url", "mxc://hs/a"}}));
  const auto& join = std::get<MembershipChange>(joined.content);
  EXPECT_EQ(join.user_id, "@alice:hs");
  EXPECT_EQ(join.change, MembershipChangeKind::Joined);
  EXPECT_EQ(join.content.display_name, "Alice");
  EXPECT_FALSE(join.previous);
  EXPECT_EQ(joined.state_key, "@alice:hs");
  EXPECT_FALSE(is_message_like(joined.content));

  auto kicked = build(state("m.room.member", "@bob:hs", {{"membership", "leave"}, {"reason", "spam"}},
                            {{"unsigned", {{"prev_content", {{"membership", "join"}, {"displayname", "Bob"}}}}}}));
  const auto& kick = std::get<MembershipChange>(kicked.content);
  EXPECT_EQ(kick.change, MembershipChangeKind::Kicked);
  EXPECT_EQ(kick.content.reason, "spam");
  ASSERT_TRUE(kick.previous);
  EXPECT_EQ(kick.previous->display_name, "Bob");

  auto renamed = build(state("m.room.member", "@alice:hs", {{"membership", "join"}, {"displayname", ""}},
                             {{"unsigned", {{"prev_content", {{"membership", "join"}, {"displayname", "Alice"},
                                                              {"avatar_url", "mxc://hs/a"}}}}}}));
  const auto& profile = std::get<ProfileChange>(renamed.content);
  EXPECT_EQ(profile.user_id, "@alice:hs");
  ASSERT_TRUE(profile.display_name);
  EXPECT_EQ(profile.display_name->old_value, "Alice");
  EXPECT_EQ(profile.display_name->new_value, "");
  ASSERT_TRUE(profile.avatar_url);
  EXPECT_EQ(profile.avatar_url->old_value, "mxc://hs/a");
  EXPECT_FALSE(profile.avatar_url->new_value);

  auto unchanged = build(state("m.room.member", "@alice:hs", {{"membership", "join"}, {"displayname", "A"}},
                               {{"unsigned", {{"prev_content", {{"membership", "join"}, {"displayname", "A"}}}}}}));
  const auto& same = std::get<ProfileChange>(unchanged.content);
  EXPECT_FALSE(same.display_name);
  EXPECT_FALSE(same.avatar_url);
}

TEST(TimelineItemBuilder, ReadsKnownStateWithPreviousContent) {
  auto name = build(state("m.room.name", "", {{"name", "New"}}, {{"unsigned", {{"prev_content", {{"name", "Old"}}}}}}));
  const auto& name_state = std::get<OtherState>(name.content);
  EXPECT_EQ(std::get<RoomNameState>(name_state.details).name, "New");
  EXPECT_EQ(std::get<RoomNameState>(name_state.details).previous_name, "Old");
  ASSERT_TRUE(name_state.prev_content);

  auto first_name = build(state("m.room.name", "", {{"name", "New"}}));
  EXPECT_FALSE(std::get<RoomNameState>(std::get<OtherState>(first_name.content).details).previous_name);

  auto pins = build(state("m.room.pinned_events", "", {{"pinned", {"$a", "$b"}}},
                          {{"unsigned", {{"prev_content", {{"pinned", {"$a"}}}}}}}));
  const auto& pinned = std::get<PinnedEventsState>(std::get<OtherState>(pins.content).details);
  EXPECT_EQ(pinned.pinned, (std::vector<std::string>{"$a", "$b"}));
  EXPECT_EQ(pinned.previous, (std::vector<std::string>{"$a"}));

  auto acl = build(state("m.room.server_acl", "", {{"deny", {"evil.example"}}, {"allow_ip_literals", false}}));
  const auto& acl_state = std::get<ServerAclState>(std::get<OtherState>(acl.content).details);
  EXPECT_EQ(acl_state.current.deny, (std::vector<std::string>{"evil.example"}));
  EXPECT_TRUE(acl_state.current.allow.empty());
  EXPECT_FALSE(acl_state.current.allow_ip_literals);
  EXPECT_FALSE(acl_state.previous);

  auto topic = build(state("m.room.topic", "", {{"topic", "Hello"}}));
  EXPECT_EQ(std::get<RoomTopicState>(std::get<OtherState>(topic.content).details).topic, "Hello");

  auto tomb = build(state("m.room.tombstone", "", {{"body", "moved"}, {"replacement_room", "!new:hs"}}));
  EXPECT_EQ(std::get<TombstoneState>(std::get<OtherState>(tomb.content).details).replacement_room, "!new:hs");

  auto bridge = build(state("m.bridge", "irc", {{"protocol", {{"id", "irc"}}}}));
  const auto& other = std::get<OtherState>(bridge.content);
  EXPECT_EQ(other.event_type, "m.bridge");
  EXPECT_EQ(other.state_key, "irc");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(other.details));

  auto redacted_topic = build(state("m.room.topic", "", json::object(),
                                    {{"unsigned", {{"redacted_because", json::object()}}}}));
  const auto& redacted = std::get<OtherState>(redacted_topic.content);
  EXPECT_TRUE(redacted.redacted);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(redacted.details));
}

TEST(TimelineItemBuilder, ReadsBeaconInfoAsALiveLocationShare) {
  auto share = build(state("org.matrix.msc3672.beacon_info", "@alice:hs",
                           {{"description", "Walk"}, {"live", true}, {"timeout", 60000},
                            {"org.matrix.msc3488.ts", 1000}, {"org.matrix.msc3488.asset", {{"type", "m.self"}}}}));
  const auto& live = std::get<LiveLocationContent>(share.content);
  EXPECT_EQ(live.info.description, "Walk");
  EXPECT_EQ(live.info.start_ts_ms, 1000u);
  EXPECT_EQ(live.latest(), nullptr);
  EXPECT_TRUE(live.is_live_at(60999));
  EXPECT_FALSE(live.is_live_at(61000));
  EXPECT_FALSE(is_message_like(share.content));

  LiveLocationContent huge{"m.beacon_info", BeaconInfo{std::nullopt, true, UINT64_MAX, 5, "m.self"}, {}};
  EXPECT_TRUE(huge.is_live_at(UINT64_MAX - 1));  // the end saturates instead of wrapping
}

TEST(TimelineItemBuilder, ReadsThreadAndReplyRelations) {
  auto reply = build(event("m.room.message", {{"msgtype", "m.text"}, {"body", "re"},
                                              {"m.relates_to", {{"m.in_reply_to", {{"event_id", "$orig"}}}}}}));
  ASSERT_TRUE(reply.in_reply_to);
  EXPECT_EQ(reply.in_reply_to->event_id, "$orig");
  EXPECT_TRUE(std::holds_alternative<DetailsUnavailable>(reply.in_reply_to->details));
  EXPECT_FALSE(reply.thread_root);

  auto in_thread = build(event("m.room.message",
                               {{"msgtype", "m.text"}, {"body", "t"},
                                {"m.relates_to", {{"rel_type", "m.thread"}, {"event_id", "$root"}, {"is_falling_back", true},
                                                  {"m.in_reply_to", {{"event_id", "$prev"}}}}}}));
  EXPECT_EQ(in_thread.thread_root, "$root");
  EXPECT_FALSE(in_thread.in_reply_to);  // only a fallback for clients without threads

  auto thread_reply = build(event("m.room.message",
                                  {{"msgtype", "m.text"}, {"body", "t"},
                                   {"m.relates_to", {{"rel_type", "m.thread"}, {"event_id", "$root"},
                                                     {"m.in_reply_to", {{"event_id", "$prev"}}}}}}));
  ASSERT_TRUE(thread_reply.in_reply_to);
  EXPECT_EQ(thread_reply.in_reply_to->event_id, "$prev");

  json latest = event("m.room.message", {{"msgtype", "m.text"}, {"body", "newest"}});
  latest["event_id"] = "$latest";
  latest["sender"] = "@bob:hs";
  auto root = build(event("m.room.message", {{"msgtype", "m.text"}, {"body", "root"}},
                          {{"unsigned", {{"m.relations", {{"m.thread", {{"count", 7}, {"latest_event", latest},
                                                                         {"current_user_participated", true}}}}}}}}));
  ASSERT_TRUE(root.thread_summary);
  EXPECT_EQ(root.thread_summary->reply_count, 7u);
  EXPECT_TRUE(root.thread_summary->current_user_participated);
  EXPECT_EQ(root.thread_summary->latest_event_id, "$latest");
  const auto* ready = std::get_if<DetailsReady>(&root.thread_summary->latest_reply);
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->event->sender, "@bob:hs");
  EXPECT_EQ(body_of(std::get<MessageContent>(ready->event->content).type), "newest");

  auto root_without_latest = build(event("m.room.message", {{"msgtype", "m.text"}, {"body", "root"}},
                                         {{"unsigned", {{"m.relations", {{"m.thread", {{"count", 2}}}}}}}}));
  ASSERT_TRUE(root_without_latest.thread_summary);
  EXPECT_TRUE(std::holds_alternative<DetailsUnavailable>(root_without_latest.thread_summary->latest_reply));
}

TEST(TimelineItemBuilder, LocalEchoesCarryTheirSendState) {
  const json content = {{"msgtype", "m.text"}, {"body", "hello"},
                        {"m.relates_to", {{"m.in_reply_to", {{"event_id", "$orig"}}}}}};
  auto pending = local_echo_item("@me:hs", "txn1", "m.room.message", content, NotSentYet{}, 42);
  EXPECT_TRUE(pending.is_local_echo());
  EXPECT_EQ(pending.transaction_id(), "txn1");
  EXPECT_FALSE(pending.event_id());
  EXPECT_FALSE(pending.original_json);
  EXPECT_FALSE(pending.latest_json());
  EXPECT_EQ(pending.timestamp_ms, 42u);
  EXPECT_EQ(body_of(message_of(pending)), "hello");
  ASSERT_TRUE(pending.in_reply_to);
  EXPECT_EQ(pending.in_reply_to->event_id, "$orig");

  auto failed = local_echo_item("@me:hs", "txn2", "m.room.message", content,
                                SendFailed{"timed out", true, std::nullopt}, 43);
  const auto& failure = std::get<SendFailed>(std::get<LocalEcho>(failed.origin).send_state);
  EXPECT_EQ(failure.error, "timed out");
  EXPECT_TRUE(failure.recoverable);
  EXPECT_FALSE(failed.event_id());

  auto blocked = local_echo_item(
      "@me:hs", "txn3", "m.room.message", content,
      SendFailed{"unverified devices", false, SendBlockReason{SendBlockedUnverifiedDevices{{{"@b:hs", {"D1", "D2"}}}}}}, 44);
  const auto& blocked_state = std::get<SendFailed>(std::get<LocalEcho>(blocked.origin).send_state);
  ASSERT_TRUE(blocked_state.blocked);
  EXPECT_EQ(std::get<SendBlockedUnverifiedDevices>(*blocked_state.blocked).devices.at("@b:hs").size(), 2u);

  auto sent = local_echo_item("@me:hs", "txn4", "m.room.message", content, SentEvent{"$sent"}, 45);
  EXPECT_EQ(sent.event_id(), "$sent");
  EXPECT_EQ(sent.transaction_id(), "txn4");

  auto malformed = local_echo_item("@me:hs", "txn5", "m.room.message", json{{"body", 1}}, NotSentYet{}, 46);
  EXPECT_TRUE(std::holds_alternative<FailedToParseMessageLike>(malformed.content));
}

TEST(TimelineItemBuilder, MediaInfoRoundTripsInMatrixForm) {
  const json info = {{"h", 10}, {"w", 20}, {"mimetype", "image/png"}, {"size", 30},
                     {"thumbnail_info", {{"h", 1}, {"w", 2}, {"mimetype", "image/jpeg"}, {"size", 3}}},
                     {"thumbnail_file", kEncryptedFile}, {"xyz.amorgan.blurhash", "B"}, {"xyz.amorgan.thumbhash", "T"},
                     {"is_animated", false}};
  EXPECT_EQ(MediaInfo::from_json(info).to_json(), info);
  EXPECT_EQ(MediaInfo::from_json(json::object()).to_json(), json::object());
  // Members of the wrong type read as unset rather than failing the message.
  const auto lenient = MediaInfo::from_json({{"w", "wide"}, {"size", -1}, {"mimetype", 5}});
  EXPECT_FALSE(lenient.width);
  EXPECT_FALSE(lenient.size);
  EXPECT_FALSE(lenient.mimetype);
  // An encrypted file without a SHA-256 cannot be checked after download.
  json unhashed = kEncryptedFile;
  unhashed["hashes"] = json::object();
  EXPECT_FALSE(EncryptedFile::from_json(unhashed));
}

}  // namespace
}  // namespace matrix

namespace matrix {
namespace {

TEST(TimelineItemBuilder, NamesMessageTypesAndTheirBodies) {
  struct Case {
    json content;
    const char* msgtype;
    bool has_formatted;
  };
  const json html = {{"format", "org.matrix.custom.html"}, {"formatted_body", "<b>x</b>"}};
  auto with = [](json content, const json& extra) {
    for (auto& [key, value] : extra.items()) content[key] = value;
    return content;
  };
  const std::vector<Case> cases = {
      {with({{"msgtype", "m.text"}, {"body", "b"}}, html), "m.text", true},
      {with({{"msgtype", "m.emote"}, {"body", "b"}}, html), "m.emote", true},
      {{{"msgtype", "m.notice"}, {"body", "b"}}, "m.notice", false},
      {with({{"msgtype", "m.file"}, {"body", "b"}, {"url", "mxc://a/b"}}, html), "m.file", true},
      {with({{"msgtype", "m.location"}, {"body", "b"}, {"geo_uri", "geo:0,0"}}, html), "m.location", false},
      {{{"msgtype", "m.gallery"}, {"body", "b"}, {"itemtypes", json::array()}}, "m.gallery", false},
      {{{"msgtype", "org.example.x"}, {"body", "b"}}, "org.example.x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msgtype);
    auto parsed = parse_message_type(c.content);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(msgtype_of(*parsed), c.msgtype);
    EXPECT_EQ(body_of(*parsed), "b");
    EXPECT_EQ(formatted_of(*parsed) != nullptr, c.has_formatted);
  }
}

}  // namespace
}  // namespace matrix
