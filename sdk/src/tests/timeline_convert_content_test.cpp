#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/timeline_convert/bot_command_invocation.hpp"
#include "client/timeline_convert/geo_uri.hpp"
#include "client/timeline_convert/media_source.hpp"
#include "client/timeline_convert/message_type_fields.hpp"
#include "matrix/timeline/event_item_builder.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {
namespace {

using morvane_ffi::TimelineEvent;
using nlohmann::json;

const json kEncryptedFile = {
    {"url", "mxc://hs.example/cipher"},
    {"key", {{"kty", "oct"}, {"alg", "A256CTR"}, {"k", "a2V5"}, {"key_ops", {"encrypt", "decrypt"}}, {"ext", true}}},
    {"iv", "aXY"},
    {"hashes", {{"sha256", "aGFzaA"}}},
    {"v", "v2"}};

// Marks what the converter handed to the formatted-body hook.
std::string marking_hook(std::string_view html) { return "hooked:" + std::string(html); }

std::optional<TimelineEvent> convert(const json& content, const json* raw_info = nullptr) {
  auto type = matrix::parse_message_type(content);
  EXPECT_TRUE(type.ok()) << content.dump();
  if (!type) return std::nullopt;
  return message_type_fields(*type, marking_hook, raw_info);
}

TEST(MessageTypeFields, TextKindsCarryBodyAndHookedHtml) {
  const json html = {{"format", "org.matrix.custom.html"}, {"formatted_body", "<b>hi</b>"}};
  for (const char* msgtype : {"m.text", "m.notice", "m.emote"}) {
    SCOPED_TRACE(msgtype);
    json content = {{"msgtype", msgtype}, {"body", "hi"}};
    content.update(html);
    const auto event = convert(content);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, msgtype);
    EXPECT_EQ(event->body, "hi");
    EXPECT_EQ(event->formatted_body, "hooked:<b>hi</b>");
  }
  // Another format reaches the hook as no HTML at all.
  const auto markdown = convert({{"msgtype", "m.text"}, {"body", "hi"}, {"format", "x.md"}, {"formatted_body", "*hi*"}});
  EXPECT_EQ(markdown->formatted_body, "hooked:");
}

TEST(MessageTypeFields, ImageWithPlainAndEncryptedSources) {
  const json plain = {{"msgtype", "m.image"},
                      {"body", "cat.png"},
                      {"url", "mxc://hs.example/cat"},
                      {"info",
                       {{"w", 640},
                        {"h", 480},
                        {"mimetype", "image/png"},
                        {"xyz.amorgan.blurhash", "LKO2?U%2Tw=w"},
                        {"is_animated", true},
                        {"thumbnail_url", "mxc://hs.example/thumb"}}}};
  const auto image = convert(plain);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->kind, "m.image");
  EXPECT_EQ(image->media_url, "mxc://hs.example/cat");
  EXPECT_EQ(image->media_encryption, "");
  EXPECT_EQ(image->width, 640u);
  EXPECT_EQ(image->height, 480u);
  EXPECT_EQ(image->image_mime_type, "image/png");
  EXPECT_EQ(image->blurhash, "LKO2?U%2Tw=w");
  EXPECT_TRUE(image->is_animated);
  EXPECT_EQ(image->image_thumbnail_url, "mxc://hs.example/thumb");
  EXPECT_EQ(image->image_thumbnail_encryption, "");

  json encrypted = {{"msgtype", "m.image"}, {"body", "cat.png"}, {"file", kEncryptedFile}};
  const auto sealed = convert(encrypted);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->media_url, "mxc://hs.example/cipher");
  EXPECT_TRUE(sealed->media_encryption.starts_with("{\"file\":"));
  EXPECT_EQ(json::parse(sealed->media_encryption), json({{"file", kEncryptedFile}}));
  // Without info everything it would give stays at its default.
  EXPECT_EQ(sealed->width, 0u);
  EXPECT_EQ(sealed->image_mime_type, "");
  EXPECT_FALSE(sealed->is_animated);
  EXPECT_EQ(sealed->image_thumbnail_url, "");
}

TEST(MessageTypeFields, MediaCaptionOnlyWhenTheBodyIsACaption) {
  const json html = {{"format", "org.matrix.custom.html"}, {"formatted_body", "<i>look</i>"}};
  struct Case {
    const char* name;
    json content;
    std::string formatted;
  } cases[] = {
      {"file name differs from body",
       {{"msgtype", "m.image"}, {"body", "look"}, {"filename", "a.png"}, {"url", "mxc://hs/a"}}, "hooked:<i>look</i>"},
      {"file name equals body",
       {{"msgtype", "m.image"}, {"body", "a.png"}, {"filename", "a.png"}, {"url", "mxc://hs/a"}}, ""},
      {"no file name", {{"msgtype", "m.file"}, {"body", "look"}, {"url", "mxc://hs/a"}}, ""},
      {"video caption",
       {{"msgtype", "m.video"}, {"body", "look"}, {"filename", "a.mp4"}, {"url", "mxc://hs/a"}}, "hooked:<i>look</i>"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.content.update(html);
    EXPECT_EQ(convert(c.content)->formatted_body, c.formatted);
  }
  json other_format = {{"msgtype", "m.image"}, {"body", "look"}, {"filename", "a.png"}, {"url", "mxc://hs/a"},
                       {"format", "x.other"}, {"formatted_body", "<i>look</i>"}};
  EXPECT_EQ(convert(other_format)->formatted_body, "");
}

TEST(MessageTypeFields, CaptionHtmlIsSanitisedBeforeTheHook) {
  const json content = {{"msgtype", "m.file"},         {"body", "look"},
                        {"filename", "a.pdf"},         {"url", "mxc://hs/a"},
                        {"format", "org.matrix.custom.html"}, {"formatted_body", "<script>x()</script><b>look</b>"}};
  const auto event = convert(content);
  EXPECT_EQ(event->formatted_body.find("script"), std::string::npos);
  EXPECT_NE(event->formatted_body.find("<b>look</b>"), std::string::npos);
}

TEST(MessageTypeFields, VideoHintsComeFromTheRawInfo) {
  const json video = {{"msgtype", "m.video"},
                      {"body", "clip"},
                      {"url", "mxc://hs/v"},
                      {"info",
                       {{"w", 320},
                        {"h", 200},
                        {"duration", 2500},
                        {"mimetype", "video/mp4"},
                        {"thumbnail_file", kEncryptedFile}}}};
  struct Case {
    const char* name;
    json raw_info;
    bool gif, autoplay, loop, no_audio, hide_controls;
  } cases[] = {
      {"GIF implies all, even against an explicit false",
       {{"fi.mau.gif", true}, {"fi.mau.autoplay", false}}, true, true, true, true, true},
      {"own keys", {{"fi.mau.loop", true}, {"fi.mau.no_audio", true}}, false, false, true, true, false},
      {"a string is not a flag", {{"fi.mau.autoplay", "true"}, {"fi.mau.gif", "true"}}, false, false, false, false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto event = convert(video, &c.raw_info);
    EXPECT_EQ(event->hint_gif, c.gif);
    EXPECT_EQ(event->hint_autoplay, c.autoplay);
    EXPECT_EQ(event->hint_loop, c.loop);
    EXPECT_EQ(event->hint_no_audio, c.no_audio);
    EXPECT_EQ(event->hint_hide_controls, c.hide_controls);
  }
  const auto event = convert(video);
  EXPECT_EQ(event->kind, "m.video");
  EXPECT_EQ(event->width, 320u);
  EXPECT_EQ(event->video_duration_ms, 2500u);
  EXPECT_EQ(event->video_mime_type, "video/mp4");
  EXPECT_EQ(event->video_thumbnail_url, "mxc://hs.example/cipher");
  EXPECT_TRUE(event->video_thumbnail_encryption.starts_with("{\"file\":"));
  EXPECT_FALSE(event->hint_gif || event->hint_autoplay || event->hint_loop);
}

TEST(MessageTypeFields, AudioVoiceAndFileNames) {
  const json audio = {{"msgtype", "m.audio"}, {"body", "song.ogg"}, {"filename", ""}, {"url", "mxc://hs/a"},
                      {"info", {{"duration", 61000}, {"mimetype", "audio/ogg"}, {"size", 1234}}}};
  const auto song = convert(audio);
  EXPECT_EQ(song->kind, "m.audio");
  EXPECT_EQ(song->audio_url, "mxc://hs/a");
  EXPECT_EQ(song->duration_ms, 61000u);
  EXPECT_EQ(song->audio_mime_type, "audio/ogg");
  EXPECT_EQ(song->size_bytes, 1234u);
  // An explicit empty file name is kept for audio.
  EXPECT_EQ(song->attachment_name, "");
  EXPECT_TRUE(song->waveform.empty());

  json voice = audio;
  voice["org.matrix.msc3245.voice"] = json::object();
  voice["org.matrix.msc1767.audio"] = {{"duration", 0}, {"waveform", {0, 1024, 65535, 65536, 70000}}};
  const auto memo = convert(voice);
  EXPECT_EQ(memo->kind, "m.voice");
  EXPECT_EQ(memo->duration_ms, 61000u);  // the block's 0 leaves the info duration
  EXPECT_EQ(memo->waveform, (std::vector<std::uint16_t>{0, 1024, 65535, 65535, 65535}));
  EXPECT_EQ(memo->size_bytes, 0u);
  EXPECT_EQ(memo->attachment_name, "");
  voice["org.matrix.msc1767.audio"]["duration"] = 3500;
  EXPECT_EQ(convert(voice)->duration_ms, 3500u);

  const json file = {{"msgtype", "m.file"}, {"body", "report.pdf"}, {"filename", ""}, {"file", kEncryptedFile},
                     {"info", {{"mimetype", "application/pdf"}, {"size", 99}}}};
  const auto doc = convert(file);
  EXPECT_EQ(doc->kind, "m.file");
  EXPECT_EQ(doc->file_url, "mxc://hs.example/cipher");
  EXPECT_TRUE(doc->file_encryption.starts_with("{\"file\":"));
  EXPECT_EQ(doc->file_name, "");
  EXPECT_EQ(doc->attachment_name, "report.pdf");  // an empty explicit name falls back to the body
  EXPECT_EQ(doc->file_mime_type, "application/pdf");
  EXPECT_EQ(doc->size_bytes, 99u);
}

TEST(MessageTypeFields, WaveformSamplesAreClampedNotSilenced) {
  EXPECT_EQ(waveform_sample(0), 0);
  EXPECT_EQ(waveform_sample(1024), 1024);
  EXPECT_EQ(waveform_sample(65534), 65534);
  EXPECT_EQ(waveform_sample(65535), 65535);
  EXPECT_EQ(waveform_sample(65536), 65535);
  EXPECT_EQ(waveform_sample(std::numeric_limits<std::uint64_t>::max()), 65535);
}

TEST(MessageTypeFields, LocationPrefersTheExtensibleBlock) {
  const json location = {{"msgtype", "m.location"},
                         {"body", "Office"},
                         {"geo_uri", "geo:1,2"},
                         {"org.matrix.msc3488.location", {{"uri", "geo:48.2,16.37;u=35"}}}};
  const auto event = convert(location);
  EXPECT_EQ(event->kind, "m.location");
  EXPECT_DOUBLE_EQ(event->latitude, 48.2);
  EXPECT_DOUBLE_EQ(event->longitude, 16.37);
  EXPECT_EQ(event->geo_uri, "geo:48.2,16.37;u=35");
  EXPECT_EQ(event->body, "Office");

  const auto broken = convert({{"msgtype", "m.location"}, {"body", "x"}, {"geo_uri", "GEO:1,2"}});
  EXPECT_EQ(broken->latitude, 0.0);
  EXPECT_EQ(broken->longitude, 0.0);
}

TEST(MessageTypeFields, LinkPreviewsMustMatchALinkOfTheBody) {
  json content = {{"msgtype", "m.text"}, {"body", "see https://a.example/x and `https://b.example/y`"}};
  const auto without = convert(content);
  EXPECT_TRUE(without->link_previews.empty());
  EXPECT_FALSE(without->has_sender_previews);

  content["com.beeper.linkpreviews"] = json::array();
  const auto empty = convert(content);
  EXPECT_TRUE(empty->link_previews.empty());
  EXPECT_TRUE(empty->has_sender_previews);

  content["com.beeper.linkpreviews"] = {
      {{"matched_url", "https://a.example/x"},
       {"og:title", "A"},
       {"og:description", "about a"},
       {"og:url", "https://a.example/canonical"},
       {"beeper:image:encryption", kEncryptedFile},
       {"og:image:width", 100},
       {"og:image:height", 50}},
      {{"matched_url", "https://b.example/y"}, {"og:title", "inside code"}},
      {{"matched_url", "https://c.example/absent"}, {"og:title", "not in body"}},
      {{"og:title", "no matched url"}},
  };
  const auto event = convert(content);
  ASSERT_EQ(event->link_previews.size(), 1u);
  const auto& preview = event->link_previews[0];
  EXPECT_EQ(preview.matched_url, "https://a.example/x");
  EXPECT_EQ(preview.title, "A");
  EXPECT_EQ(preview.description, "about a");
  EXPECT_EQ(preview.canonical_url, "https://a.example/canonical");
  EXPECT_EQ(preview.image_url, "mxc://hs.example/cipher");
  EXPECT_TRUE(preview.image_source.starts_with("{\"file\":"));
  EXPECT_EQ(preview.image_width, 100u);
  EXPECT_EQ(preview.image_height, 50u);

  // A link of the body that is no web address gets no preview.
  const auto matrix_link = convert({{"msgtype", "m.text"},
                                    {"body", "join matrix:r/room:hs.example now"},
                                    {"com.beeper.linkpreviews", {{{"matched_url", "matrix:r/room:hs.example"}}}}});
  EXPECT_TRUE(matrix_link->link_previews.empty());
  EXPECT_TRUE(matrix_link->has_sender_previews);

  content["com.beeper.linkpreviews"] = {{{"matched_url", "https://a.example/x"}}};
  const auto bare = convert(content);
  ASSERT_EQ(bare->link_previews.size(), 1u);
  EXPECT_EQ(bare->link_previews[0].image_url, "");
  EXPECT_EQ(bare->link_previews[0].image_width, 0u);
}

TEST(MessageTypeFields, TypesWithoutARecord) {
  EXPECT_FALSE(convert({{"msgtype", "m.server_notice"}, {"body", "x"}, {"server_notice_type", "m.server_notice.usage_limit_reached"}}));
  EXPECT_FALSE(convert({{"msgtype", "m.key.verification.request"}, {"body", "x"}, {"from_device", "D"},
                        {"methods", {"m.sas.v1"}}, {"to", "@b:hs"}}));
  EXPECT_FALSE(convert({{"msgtype", "org.example.custom"}, {"body", "x"}}));
}

TEST(MessageTypeFields, GalleryMapsEveryItemInOrder) {
  const json gallery = {{"msgtype", "dev.e2e.gallery"},
                        {"body", "trip"},
                        {"itemtypes",
                         {{{"itemtype", "m.image"}, {"body", "a.png"}, {"url", "mxc://hs/a"}},
                          {{"itemtype", "m.file"}, {"body", "b.pdf"}, {"file", kEncryptedFile}, {"filename", "b.pdf"}},
                          {{"itemtype", "org.example.thing"}, {"body", "c"}}}}};
  const auto event = convert(gallery);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->kind, "m.gallery");
  EXPECT_EQ(event->body, "trip");
  ASSERT_EQ(event->gallery_items.size(), 3u);
  EXPECT_EQ(event->gallery_items[0].kind, "m.image");
  EXPECT_EQ(event->gallery_items[0].url, "mxc://hs/a");
  EXPECT_EQ(event->gallery_items[1].kind, "m.file");
  EXPECT_TRUE(event->gallery_items[1].encryption.starts_with("{\"file\":"));
  EXPECT_EQ(event->gallery_items[1].file_name, "b.pdf");
  EXPECT_EQ(event->gallery_items[2].kind, "org.example.thing");
  EXPECT_EQ(event->gallery_items[2].url, "");
}

TEST(SplitSource, PlainAndEncrypted) {
  EXPECT_EQ(split_source(matrix::MediaSource::plain("mxc://hs/p")), (SourcePair{"mxc://hs/p", ""}));
  const auto file = matrix::EncryptedFile::from_json(kEncryptedFile);
  ASSERT_TRUE(file);
  const auto [url, encryption] = split_source(matrix::MediaSource::from_file(*file));
  EXPECT_EQ(url, "mxc://hs.example/cipher");
  EXPECT_EQ(json::parse(encryption), json({{"file", kEncryptedFile}}));
  EXPECT_EQ(split_source_opt(std::nullopt), SourcePair{});
  // Text that is not UTF-8 cannot be written as JSON: no encryption text.
  EXPECT_EQ(encrypted_file_text(json{{"url", "mxc://hs/\xff"}}), "");
}

TEST(GeoUri, LooseReading) {
  struct Case {
    const char* uri;
    std::optional<GeoPoint> point;
  } cases[] = {
      {"geo:48.2,16.37", GeoPoint{48.2, 16.37}},
      {"geo:48.2,16.37,180;u=35", GeoPoint{48.2, 16.37}},
      {"geo:48.2,16.37;u=35", GeoPoint{48.2, 16.37}},
      {"geo:-90,180", GeoPoint{-90, 180}},
      {"geo:+1.5,-2e1", GeoPoint{1.5, -20}},
      {"geo:48.2", std::nullopt},
      {"GEO:48.2,16.37", std::nullopt},
      {"geo: 48.2,16.37", std::nullopt},
      {"geo:", std::nullopt},
      {"geo:90.5,0", std::nullopt},
      {"geo:0,-180.01", std::nullopt},
      {"geo:inf,0", std::nullopt},
      {"geo:nan,0", std::nullopt},
      {"geo:1e999,0", std::nullopt},
      {"geo:0x10,0", std::nullopt},
      {"geo:+-1,0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(parse_geo_uri(c.uri), c.point);
  }
}

TEST(BotCommand, InvocationFromTheRawJson) {
  struct Case {
    const char* name;
    json content;
    std::optional<BotCommand> expected;
  } cases[] = {
      {"stable", {{"m.bot.command", {{"command", "roll"}, {"arguments", {{"dice", 2}}}}}},
       BotCommand{"roll", R"({"dice":2})"}},
      {"missing arguments give an object", {{"m.bot.command", {{"command", "help"}}}}, BotCommand{"help", "{}"}},
      {"null arguments", {{"m.bot.command", {{"command", "help"}, {"arguments", nullptr}}}}, BotCommand{"help", "{}"}},
      {"stable with bad arguments falls back to unstable",
       {{"m.bot.command", {{"command", "a"}, {"arguments", 5}}},
        {"org.matrix.msc4391.command", {{"command", "b"}}}},
       BotCommand{"b", "{}"}},
      {"empty command", {{"m.bot.command", {{"command", ""}}}}, std::nullopt},
      {"none", {{"body", "m.bot.command"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json event = {{"type", "m.room.message"}, {"content", c.content}};
    EXPECT_EQ(bot_command_from_json(event.dump()), c.expected);
  }
  EXPECT_EQ(bot_command_from_json("{\"m.bot.command\": not json"), std::nullopt);
  EXPECT_EQ(bot_command_from_json(R"({"m.bot.command":1})"), std::nullopt);
}

TEST(OriginalContentInfo, ReadsTheFirstReceivedJson) {
  const json event = {{"type", "m.room.message"},
                      {"event_id", "$v"},
                      {"sender", "@a:hs"},
                      {"origin_server_ts", 1},
                      {"content",
                       {{"msgtype", "m.video"}, {"body", "v"}, {"url", "mxc://hs/v"}, {"info", {{"fi.mau.gif", true}}}}}};
  const auto item = matrix::event_item_from_json_text(event.dump());
  ASSERT_TRUE(item);
  EXPECT_EQ(original_content_info(*item), json({{"fi.mau.gif", true}}));

  const auto echo = matrix::local_echo_item("@a:hs", "txn1", "m.room.message", event["content"],
                                            matrix::NotSentYet{}, 1);
  EXPECT_EQ(original_content_info(echo), std::nullopt);
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::timeline_convert
