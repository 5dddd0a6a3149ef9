#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/timeline_convert/formatted_body_rules.hpp"
#include "client/timeline_convert/snippets.hpp"
#include "matrix/timeline/event_item_builder.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {
namespace {

using nlohmann::json;

const char kMarker = '\x01';

std::string coded(std::string_view word) { return std::string(1, kMarker) + std::string(word); }

json html_content(std::string html) {
  return {{"msgtype", "m.text"}, {"body", "plain"}, {"format", "org.matrix.custom.html"}, {"formatted_body", html}};
}

std::string raw_event(json content) {
  return json{{"type", "m.room.message"}, {"event_id", "$e"}, {"sender", "@a:hs"}, {"content", std::move(content)}}
      .dump();
}

TEST(ResanitizeFormattedBody, ReadsTheRawJsonAndSanitises) {
  const std::string raw = raw_event(html_content("<b>raw</b><script>alert(1)</script>"));
  const std::string out = resanitize_formatted_body(raw, "<b>library</b>", false, false);
  EXPECT_NE(out.find("<b>raw</b>"), std::string::npos);
  EXPECT_EQ(out.find("script"), std::string::npos);
  EXPECT_EQ(out.find("library"), std::string::npos);
}

TEST(ResanitizeFormattedBody, EditsUseTheReplacementContent) {
  json edit = html_content("<i>* old</i>");
  edit["m.new_content"] = html_content("<i>new</i>");
  edit["m.relates_to"] = {{"rel_type", "m.replace"}, {"event_id", "$orig"}};
  EXPECT_EQ(resanitize_formatted_body(raw_event(edit), "<i>lib</i>", false, false), "<i>new</i>");
}

TEST(ResanitizeFormattedBody, ReplyFallbackIsRemovedOnlyForReplies) {
  const std::string html = "<mx-reply><blockquote>quoted</blockquote></mx-reply>answer";
  json reply = html_content(html);
  reply["m.relates_to"] = {{"m.in_reply_to", {{"event_id", "$q"}}}};
  EXPECT_EQ(resanitize_formatted_body(raw_event(reply), "x", false, false), "answer");

  const std::string kept = resanitize_formatted_body(raw_event(html_content(html)), "x", false, false);
  EXPECT_NE(kept.find("quoted"), std::string::npos);
}

TEST(ResanitizeFormattedBody, ProfileFallbackIsStrippedWhenAsked) {
  const std::string raw = raw_event(html_content("<strong data-mx-profile-fallback>Bot: </strong>hello"));
  EXPECT_EQ(resanitize_formatted_body(raw, "x", true, false), "hello");
  EXPECT_NE(resanitize_formatted_body(raw, "x", false, false).find("Bot: "), std::string::npos);
}

TEST(ResanitizeFormattedBody, WithoutUsableRawJsonTheLibraryHtmlIsStillSanitised) {
  const std::string dangerous = "<a href=\"javascript:alert(1)\">x</a><img src=\"https://evil/p.png\"><b>ok</b>";
  struct Case {
    const char* name;
    std::string raw;
  } cases[] = {
      {"local echo (no JSON)", ""},
      {"JSON that does not parse", "{\"formatted_body\": <b>"},
      {"format other than HTML",
       raw_event({{"msgtype", "m.text"}, {"body", "b"}, {"format", "x.md"}, {"formatted_body", "*b*"}})},
      {"formatted body not a string", raw_event({{"msgtype", "m.text"}, {"body", "b"}, {"formatted_body", 5}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = resanitize_formatted_body(c.raw, dangerous, false, false);
    EXPECT_EQ(out.find("javascript"), std::string::npos);
    EXPECT_EQ(out.find("evil"), std::string::npos);
    EXPECT_NE(out.find("<b>ok</b>"), std::string::npos);
  }
  // A local echo that replies loses its rich reply fallback too.
  EXPECT_EQ(resanitize_formatted_body("", "<mx-reply>q</mx-reply>a", false, true), "a");
}

TEST(ResanitizeFormattedBody, NoHtmlStaysNoHtml) {
  EXPECT_EQ(resanitize_formatted_body(raw_event(html_content("<b>x</b>")), "", false, false), "");
}

matrix::MessageType message(json content) { return *matrix::parse_message_type(content); }

TEST(Snippets, ByMessageKind) {
  const json media = {{"url", "mxc://hs/m"}};
  struct Case {
    const char* name;
    json content;
    std::string snippet;
  } cases[] = {
      {"text keeps its body without markers", {{"msgtype", "m.text"}, {"body", std::string("a\x01") + "b"}}, "ab"},
      {"emote", {{"msgtype", "m.emote"}, {"body", "waves"}}, coded("message")},
      {"notice", {{"msgtype", "m.notice"}, {"body", "n"}}, coded("message")},
      {"image", {{"msgtype", "m.image"}, {"body", "i"}, {"url", "mxc://hs/m"}}, coded("image")},
      {"video", {{"msgtype", "m.video"}, {"body", "v"}, {"url", "mxc://hs/m"}}, coded("video")},
      {"audio", {{"msgtype", "m.audio"}, {"body", "a"}, {"url", "mxc://hs/m"}}, coded("audio")},
      {"voice",
       {{"msgtype", "m.audio"}, {"body", "a"}, {"url", "mxc://hs/m"}, {"org.matrix.msc3245.voice", json::object()}},
       coded("voice")},
      {"file", {{"msgtype", "m.file"}, {"body", "f"}, {"url", "mxc://hs/m"}}, coded("file")},
      {"gallery", {{"msgtype", "dev.e2e.gallery"}, {"body", "g"}, {"itemtypes", json::array()}}, coded("gallery")},
      {"location", {{"msgtype", "m.location"}, {"body", "l"}, {"geo_uri", "geo:1,2"}}, coded("message")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_snippet(message(c.content)), c.snippet);
  }
  EXPECT_EQ(msglike_snippet(matrix::ItemContent{matrix::RedactedContent{"m.room.message"}}), coded("deleted"));
  EXPECT_EQ(msglike_snippet(matrix::ItemContent{matrix::UndecryptableContent{}}), "");
  EXPECT_EQ(msglike_snippet(matrix::ItemContent{matrix::PollContent{}}), coded("poll"));
  EXPECT_EQ(msglike_snippet(matrix::ItemContent{matrix::StickerContent{}}), coded("sticker"));
  EXPECT_EQ(msglike_snippet(matrix::ItemContent{matrix::OtherState{}}), "");
}

TEST(Snippets, HtmlOnlyForHtmlTextMessages) {
  EXPECT_EQ(message_snippet_html(message(html_content("<mx-reply>q</mx-reply><b>x</b>"))), "<b>x</b>");
  json notice = html_content("<b>x</b>");
  notice["msgtype"] = "m.notice";
  EXPECT_EQ(message_snippet_html(message(notice)), "");
  EXPECT_EQ(message_snippet_html(message({{"msgtype", "m.text"}, {"body", "x"}})), "");
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::timeline_convert
