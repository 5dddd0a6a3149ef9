#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/room_list/forward_envelope.hpp"
#include "client/room_list/latest_preview.hpp"
#include "matrix/base/latest_event.hpp"

namespace morvane_sdk_ffi::client {
namespace {

using nlohmann::json;

json event(const std::string& type, json content, const std::string& sender = "@bob:hs") {
  return {{"type", type},
          {"sender", sender},
          {"event_id", "$e1"},
          {"origin_server_ts", 1700000000000},
          {"content", std::move(content)}};
}

json redacted(json e) {
  e["content"] = json::object();
  e["unsigned"] = {{"redacted_because", {{"type", "m.room.redaction"}}}};
  return e;
}

json text(const std::string& body) { return {{"msgtype", "m.text"}, {"body", body}}; }

const json kEncryptedFile = {{"url", "mxc://hs/enc"},
                             {"key", {{"k", "abc"}, {"alg", "A256CTR"}, {"kty", "oct"}, {"key_ops", {"encrypt"}}, {"ext", true}}},
                             {"iv", "iv0"},
                             {"hashes", {{"sha256", "h"}}},
                             {"v", "v2"}};

TEST(LatestPreview, RemoteEvents) {
  struct Case {
    const char* what;
    json event;
    LatestPreview preview;
    std::optional<std::string> sender;
  };
  json edit = event("m.room.message", {{"msgtype", "m.text"},
                                       {"body", "* fixed"},
                                       {"m.new_content", text("fixed line\nsecond")},
                                       {"m.relates_to", {{"rel_type", "m.replace"}, {"event_id", "$orig"}}}});
  json gif_edit = event("m.room.message",
                        {{"msgtype", "m.video"},
                         {"body", "* clip"},
                         {"url", "mxc://hs/v"},
                         {"m.new_content", {{"msgtype", "m.video"}, {"body", "clip"}, {"url", "mxc://hs/v2"},
                                            {"info", {{"fi.mau.gif", true}}}}},
                         {"m.relates_to", {{"rel_type", "m.replace"}, {"event_id", "$orig"}}}});
  json state = event("m.room.name", {{"name", "Room"}});
  state["state_key"] = "";
  const std::vector<Case> cases = {
      {"one word", event("m.room.message", text("Hello")), {"text", "Hello", "", ""}, "@bob:hs"},
      {"reply previews its answer",
       event("m.room.message", text("> <@al:hs> question?\n> more\n\nthe answer\nand more")),
       {"text", "the answer", "", ""}, "@bob:hs"},
      {"html reply block only is no preview",
       event("m.room.message", {{"msgtype", "m.text"}, {"body", "> <@al:hs> q\n\nanswer"}, {"format", "org.matrix.custom.html"},
                                {"formatted_body", "<mx-reply><blockquote>q</blockquote></mx-reply>"}}),
       {}, "@bob:hs"},
      {"blank html falls back to body",
       event("m.room.message", {{"msgtype", "m.notice"}, {"body", "plain"}, {"formatted_body", " \n\xC2\xA0"}}),
       {"text", "plain", "", ""}, "@bob:hs"},
      {"html first line", event("m.room.message", {{"msgtype", "m.emote"}, {"body", "x"}, {"formatted_body", "<p>one</p><p>two</p>"}}),
       {"text", "one", "", ""}, "@bob:hs"},
      {"edit shows new content", edit, {"text", "fixed line", "", ""}, "@bob:hs"},
      {"redacted message", redacted(event("m.room.message", text("gone"))), {}, std::nullopt},
      {"redacted sticker", redacted(event("m.sticker", {{"body", "s"}, {"url", "mxc://hs/s"}})), {}, std::nullopt},
      {"redacted poll", redacted(event("org.matrix.msc3381.poll.start", json::object())), {}, std::nullopt},
      {"undecryptable", event("m.room.encrypted", {{"algorithm", "m.megolm.v1.aes-sha2"}, {"ciphertext", "xx"}}), {}, std::nullopt},
      {"voice is audio", event("m.room.message", {{"msgtype", "m.audio"}, {"body", "v"}, {"url", "mxc://hs/a"},
                                                  {"org.matrix.msc3245.voice", json::object()}}),
       {"audio", "", "", ""}, "@bob:hs"},
      {"gif hint true", event("m.room.message", {{"msgtype", "m.video"}, {"body", "v"}, {"url", "mxc://hs/v"},
                                                 {"info", {{"fi.mau.gif", true}}}}),
       {"gif", "", "", ""}, "@bob:hs"},
      {"gif hint as string is video", event("m.room.message", {{"msgtype", "m.video"}, {"body", "v"}, {"url", "mxc://hs/v"},
                                                               {"info", {{"fi.mau.gif", "true"}}}}),
       {"video", "", "", ""}, "@bob:hs"},
      {"gif hint of an edit's new content", gif_edit, {"gif", "", "", ""}, "@bob:hs"},
      {"plain image", event("m.room.message", {{"msgtype", "m.image"}, {"body", "i.png"}, {"url", "mxc://hs/img"}}),
       {"image", "", "", "mxc://hs/img"}, "@bob:hs"},
      {"encrypted image", event("m.room.message", {{"msgtype", "m.image"}, {"body", "i.png"}, {"file", kEncryptedFile}}),
       {"image", "", "", json{{"file", kEncryptedFile}}.dump()}, "@bob:hs"},
      {"sticker", event("m.sticker", {{"body", "s"}, {"url", "mxc://hs/st"}, {"info", json::object()}}),
       {"sticker", "", "mxc://hs/st", "mxc://hs/st"}, "@bob:hs"},
      {"file", event("m.room.message", {{"msgtype", "m.file"}, {"body", "f"}, {"url", "mxc://hs/f"}}), {"file", "", "", ""}, "@bob:hs"},
      {"gallery", event("m.room.message", {{"msgtype", "m.gallery"}, {"body", "g"}}), {"gallery", "", "", ""}, "@bob:hs"},
      {"unstable poll",
       event("org.matrix.msc3381.poll.start",
             {{"org.matrix.msc3381.poll.start",
               {{"question", {{"org.matrix.msc1767.text", "Lunch?\nReally?"}}}, {"answers", json::array()}}}}),
       {"poll", "Lunch?\nReally?", "", ""}, "@bob:hs"},
      {"stable poll", event("m.poll.start", {{"m.poll", json::object()}}), {}, std::nullopt},
      {"location", event("m.room.message", {{"msgtype", "m.location"}, {"body", "here"}, {"geo_uri", "geo:1,2"}}), {}, "@bob:hs"},
      {"custom msgtype", event("m.room.message", {{"msgtype", "com.example.x"}, {"body", "x"}}), {}, "@bob:hs"},
      {"state event", state, {}, std::nullopt},
      {"message without body does not parse", event("m.room.message", {{"msgtype", "m.text"}}), {}, std::nullopt},
      {"forward key in a body without envelope",
       event("m.room.message", text("see org.matrix.msc4553.forwarded docs")),
       {"text", "see org.matrix.msc4553.forwarded docs", "", ""}, "@bob:hs"},
      {"forwarded image previews the forwarded one",
       event("m.room.message", {{"msgtype", "m.text"}, {"body", "fwd"},
                                {"org.matrix.msc4553.forwarded",
                                 {{"sender", "@orig:hs"},
                                  {"content", {{"msgtype", "m.image"}, {"body", "p"}, {"url", "mxc://hs/orig"}}}}}}),
       {"image", "", "", "mxc://hs/orig"}, "@bob:hs"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remote_event_preview(c.event), c.preview) << c.what;
    EXPECT_EQ(remote_event_sender(c.event), c.sender) << c.what;
  }
  EXPECT_EQ(remote_event_preview(json("not an event")), LatestPreview{});
}

TEST(LatestPreview, LocalEchoes) {
  struct Case {
    const char* what;
    std::string type;
    json content;
    LatestPreview preview;
  };
  const std::vector<Case> cases = {
      {"text", "m.room.message", text("hi\nthere"), {"text", "hi", "", ""}},
      {"image has no source", "m.room.message", {{"msgtype", "m.image"}, {"body", "i"}, {"url", "mxc://hs/i"}}, {"image", "", "", ""}},
      {"sticker", "m.sticker", {{"body", "s"}, {"url", "mxc://hs/s"}}, {}},
      {"gif", "m.room.message", {{"msgtype", "m.video"}, {"body", "v"}, {"url", "mxc://hs/v"}, {"info", {{"fi.mau.gif", true}}}},
       {"gif", "", "", ""}},
      {"video", "m.room.message", {{"msgtype", "m.video"}, {"body", "v"}, {"url", "mxc://hs/v"}}, {"video", "", "", ""}},
      {"poll", "org.matrix.msc3381.poll.start",
       {{"org.matrix.msc3381.poll.start", {{"question", {{"org.matrix.msc1767.text", "Q"}}}, {"answers", json::array()}}}},
       {"poll", "Q", "", ""}},
      {"forward of a file", "m.room.message",
       {{"msgtype", "m.text"}, {"body", "fwd"},
        {"com.famedly.app.forwarded", {{"content", {{"msgtype", "m.file"}, {"body", "doc"}, {"url", "mxc://hs/d"}}}}}},
       {"file", "", "", ""}},
      {"forward with unusable content keeps the queued one", "m.room.message",
       {{"msgtype", "m.text"}, {"body", "mine"}, {"org.matrix.msc4553.forwarded", {{"content", {{"body", "no type"}}}}}},
       {"text", "mine", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(local_echo_preview(c.type, c.content), c.preview) << c.what;
  EXPECT_EQ(local_echo_preview("m.room.message", json::array()), LatestPreview{});
}

TEST(LatestPreview, TheSixFormsOfTheLatestEvent) {
  using Kind = matrix::LatestEventValue::Kind;
  matrix::LocalLatestEvent image{"txn1", "m.room.message", {{"msgtype", "m.image"}, {"body", "i"}, {"url", "mxc://hs/i"}},
                                 matrix::LocalLatestEvent::SendState::Sending, std::nullopt, 5};
  matrix::LocalLatestEvent words{"txn2", "m.room.message", text("mine"), matrix::LocalLatestEvent::SendState::Sent, "$s", 6};
  struct Case {
    const char* what;
    matrix::LatestEventValue value;
    LatestPreview preview;
    std::optional<std::string> sender;
  };
  const std::vector<Case> cases = {
      {"none", {}, {}, std::nullopt},
      {"remote", {Kind::Remote, event("m.room.message", text("hi")), std::nullopt, std::nullopt}, {"text", "hi", "", ""}, "@bob:hs"},
      {"invite", {Kind::RemoteInvite, json(), std::nullopt, 77}, {}, std::nullopt},
      {"local image being sent", {Kind::LocalIsSending, json(), image, std::nullopt}, {"image", "", "", ""}, std::nullopt},
      {"local text sent", {Kind::LocalHasBeenSent, json(), words, std::nullopt}, {"text", "mine", "", ""}, std::nullopt},
      {"local text failed", {Kind::LocalCannotBeSent, json(), words, std::nullopt}, {"text", "mine", "", ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(latest_event_preview(c.value), c.preview) << c.what;
    EXPECT_EQ(latest_event_sender(c.value), c.sender) << c.what;
  }
}

TEST(LatestPreview, MessageTypeCodedTexts) {
  struct Case {
    json content;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{{"msgtype", "m.audio"}, {"body", "a"}, {"org.matrix.msc3245.voice", json::object()}}, "\x01voice"},
      {{{"msgtype", "m.audio"}, {"body", "a"}}, "\x01" "audio"},
      {{{"msgtype", "m.notice"}, {"body", "\n \nfirst \nsecond"}}, "first"},
      {{{"msgtype", "m.text"}, {"body", "\x01image"}}, "image"},
      {{{"msgtype", "m.text"}, {"body", "> <@a:hs> q\n\nanswer"}, {"formatted_body", "<b>x</b>"}}, "> <@a:hs> q"},
      {{{"msgtype", "m.file"}, {"body", "f"}}, "\x01" "file"},
      {{{"msgtype", "m.gallery"}, {"body", "g"}}, "\x01gallery"},
      {{{"msgtype", "m.image"}, {"body", "i"}}, "\x01image"},
      {{{"msgtype", "m.video"}, {"body", "v"}, {"info", {{"fi.mau.gif", true}}}}, "\x01video"},
      {{{"msgtype", "m.location"}, {"body", "l"}}, "\x01message"},
      {{{"msgtype", "m.server_notice"}, {"body", "s"}}, "\x01message"},
      {{{"msgtype", "com.example.custom"}, {"body", "c"}}, "\x01message"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_type_preview(c.content), c.expected) << c.content.dump();
}

TEST(ForwardEnvelope, ParseAndDisplay) {
  const json content = {{"msgtype", "m.text"},
                        {"body", "outer"},
                        {"org.matrix.msc4553.forwarded",
                         {{"sender", "@o:hs"},
                          {"room_id", 5},
                          {"origin_server_ts", 42},
                          {"content", {{"msgtype", "m.text"}, {"body", "inner"}, {"m.relates_to", {{"x", 1}}},
                                       {"m.mentions", json::object()}}}}},
                        {"com.famedly.app.forwarded", {{"sender", "@legacy:hs"}}}};
  auto envelope = msc4553::parse(content, "m.room.message");
  ASSERT_TRUE(envelope);
  EXPECT_EQ(envelope->sender, "@o:hs");
  EXPECT_EQ(envelope->room_id, std::nullopt);
  EXPECT_EQ(envelope->origin_server_ts, 42);
  ASSERT_TRUE(envelope->content);
  // The content check is per event type: none passes for other types.
  EXPECT_FALSE(msc4553::parse(content, "m.reaction")->content);

  auto shown = msc4553::display_event({{"type", "m.room.message"}, {"sender", "@f:hs"}, {"content", content}});
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["sender"], "@f:hs");
  EXPECT_EQ((*shown)["content"], (json{{"msgtype", "m.text"}, {"body", "inner"}}));

  // The legacy key counts only when the stable one is no object.
  auto legacy = msc4553::parse({{"org.matrix.msc4553.forwarded", "text"}, {"com.famedly.app.forwarded", {{"sender", "@l:hs"}}}},
                               "m.room.message");
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->sender, "@l:hs");
  EXPECT_FALSE(msc4553::display_event({{"type", 3}, {"content", content}}));
  EXPECT_FALSE(msc4553::parse(text("x"), "m.room.message"));
  EXPECT_EQ(msc4553::without_relations(json::array({1})), json::array({1}));
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
