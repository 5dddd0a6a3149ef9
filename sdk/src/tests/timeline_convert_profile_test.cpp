#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/timeline_convert/per_message_profile.hpp"
#include "client/timeline_convert/profile_view.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {
namespace {

using morvane_ffi::TimelineEvent;
using nlohmann::json;

const json kEncryptedAvatar = {
    {"url", "mxc://hs.example/avatarfile"},
    {"key", {{"kty", "oct"}, {"alg", "A256CTR"}, {"k", "a2V5"}, {"key_ops", {"encrypt", "decrypt"}}, {"ext", true}}},
    {"iv", "aXY"},
    {"hashes", {{"sha256", "aGFzaA"}}},
    {"v", "v2"}};

json with_profile(json profile) { return json{{"msgtype", "m.text"}, {"body", "x"}, {"m.per_message_profile", profile}}; }

TEST(PerMessageProfileParse, ValidatesIdNameAndAvatar) {
  const std::string id255(255, 'a');
  const std::string id256(256, 'a');
  struct Case {
    const char* name;
    json content;
    bool present;
    std::optional<std::string> displayname;
    int avatar_index;  // variant index: 0 absent, 1 cleared, 2 url, 3 file
  } cases[] = {
      {"id only", with_profile({{"id", "p1"}}), true, std::nullopt, 0},
      {"id of 255 bytes", with_profile({{"id", id255}}), true, std::nullopt, 0},
      {"id of 256 bytes", with_profile({{"id", id256}}), false, std::nullopt, 0},
      {"empty id", with_profile({{"id", ""}}), false, std::nullopt, 0},
      {"id with NUL", with_profile({{"id", std::string("a\0b", 3)}}), false, std::nullopt, 0},
      {"no id", with_profile({{"displayname", "Bot"}}), false, std::nullopt, 0},
      {"name of 256 bytes", with_profile({{"id", "p"}, {"displayname", id256}}), false, std::nullopt, 0},
      {"name that is a number", with_profile({{"id", "p"}, {"displayname", 5}}), true, std::nullopt, 0},
      {"name", with_profile({{"id", "p"}, {"displayname", "Bot"}}), true, "Bot", 0},
      {"empty avatar clears", with_profile({{"id", "p"}, {"avatar_url", ""}}), true, std::nullopt, 1},
      {"mxc avatar", with_profile({{"id", "p"}, {"avatar_url", "mxc://hs/a"}}), true, std::nullopt, 2},
      {"avatar of 6 bytes", with_profile({{"id", "p"}, {"avatar_url", "mxc://"}}), true, std::nullopt, 0},
      {"http avatar", with_profile({{"id", "p"}, {"avatar_url", "https://x/a.png"}}), true, std::nullopt, 0},
      {"file wins over url",
       with_profile({{"id", "p"}, {"avatar_url", "mxc://hs/a"}, {"avatar_file", kEncryptedAvatar}}), true,
       std::nullopt, 3},
      {"broken file falls back to url",
       with_profile({{"id", "p"}, {"avatar_url", "mxc://hs/a"}, {"avatar_file", {{"url", "mxc://hs/f"}}}}), true,
       std::nullopt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto profile = msc4144::parse(c.content);
    ASSERT_EQ(profile.has_value(), c.present);
    if (!profile) continue;
    EXPECT_EQ(profile->displayname, c.displayname);
    EXPECT_EQ(static_cast<int>(profile->avatar.index()), c.avatar_index);
  }
}

TEST(PerMessageProfileParse, UnstableKeyIsSecondInPrecedence) {
  json content = {{"com.zezevi.per_message_profile", {{"id", "old"}}}};
  EXPECT_EQ(msc4144::parse(content)->id, "old");
  content["m.per_message_profile"] = {{"id", "new"}};
  EXPECT_EQ(msc4144::parse(content)->id, "new");
  content["m.per_message_profile"] = "not an object";
  EXPECT_EQ(msc4144::parse(content)->id, "old");
}

TEST(PerMessageProfileFallback, StripsOnlyWhereTheBodyCarriesIt) {
  msc4144::Profile named{"p", "Bot", {}, true};
  msc4144::Profile unnamed{"p", std::nullopt, {}, true};
  msc4144::Profile no_fallback{"p", "Bot", {}, false};
  struct Case {
    const char* name;
    json content;
    const msc4144::Profile& profile;
    bool strips;
  } cases[] = {
      {"text", {{"msgtype", "m.text"}, {"body", "Bot: hi"}}, named, true},
      {"emote", {{"msgtype", "m.emote"}, {"body", "x"}}, named, true},
      {"no display name", {{"msgtype", "m.text"}, {"body", "x"}}, unnamed, false},
      {"no fallback flag", {{"msgtype", "m.text"}, {"body", "x"}}, no_fallback, false},
      {"image body is the file name",
       {{"msgtype", "m.image"}, {"body", "a.png"}, {"filename", "a.png"}}, named, false},
      {"image body is a caption", {{"msgtype", "m.image"}, {"body", "look"}, {"filename", "a.png"}}, named, true},
      {"image without filename", {{"msgtype", "m.image"}, {"body", "look"}}, named, false},
      {"location", {{"msgtype", "m.location"}, {"body", "x"}}, named, false},
      {"no msgtype", {{"body", "x"}}, named, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(msc4144::strips_fallback(c.content, c.profile), c.strips);
  }
}

TEST(PerMessageProfileFallback, HtmlFallbackElementIsRemovedAfterAnyReplyBlock) {
  struct Case {
    std::string html;
    std::optional<std::string> expected;
  } cases[] = {
      {"<strong data-mx-profile-fallback>Bot: </strong>hello", "hello"},
      {"<mx-reply><blockquote>q</blockquote></mx-reply><strong data-mx-profile-fallback=\"\">Bot: </strong>hi",
       "<mx-reply><blockquote>q</blockquote></mx-reply>hi"},
      {"<STRONG DATA-MX-PROFILE-FALLBACK>Bot: <strong>x</strong></STRONG>rest", "rest"},
      {"<strong>Bot: </strong>hello", std::nullopt},
      {"<strong title=\"data-mx-profile-fallback\">Bot: </strong>hello", std::nullopt},
      {"hello <strong data-mx-profile-fallback>Bot: </strong>", std::nullopt},
      {"<strong data-mx-profile-fallback>never closed", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(msc4144::strip_html_fallback(c.html), c.expected);
  }
}

TEST(ProfileView, ReadsTheReplacementContentOfAnEdit) {
  const json edit = {
      {"type", "m.room.message"},
      {"content",
       {{"msgtype", "m.text"},
        {"body", "* Bot: hi"},
        {"m.per_message_profile", {{"id", "replaced"}}},
        {"m.new_content",
         {{"msgtype", "m.text"},
          {"body", "Bot: hi"},
          {"m.per_message_profile", {{"id", "edited"}, {"displayname", "Bot"}, {"has_fallback", true}}}}},
        {"m.relates_to", {{"rel_type", "m.replace"}, {"event_id", "$orig"}}}}}};
  const auto view = profile_view_from_json(edit.dump());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->profile.id, "edited");
  EXPECT_TRUE(view->strips_fallback);
  EXPECT_FALSE(view->is_reply);

  EXPECT_FALSE(profile_view_from_json(""));
  EXPECT_FALSE(profile_view_from_json("{\"m.per_message_profile\": broken"));
  EXPECT_FALSE(profile_view_from_json(R"({"content":{"body":"m.per_message_profile"}})"));
}

TEST(ProfileView, ApplyWritesTheFiveFields) {
  TimelineEvent event;
  msc4144::Profile profile{"p", "\u202EevilBot", msc4144::AvatarFile{kEncryptedAvatar}, false};
  apply_profile(event, profile);
  EXPECT_EQ(event.profile_id, "p");
  EXPECT_EQ(event.profile_display_name, "evilBot");
  EXPECT_TRUE(event.profile_has_avatar);
  EXPECT_EQ(event.profile_avatar_url, "mxc://hs.example/avatarfile");
  EXPECT_EQ(json::parse(event.profile_avatar_encryption), json({{"file", kEncryptedAvatar}}));

  apply_profile(event, msc4144::Profile{"q", std::nullopt, msc4144::AvatarCleared{}, false});
  EXPECT_EQ(event.profile_display_name, "");
  EXPECT_TRUE(event.profile_has_avatar);
  EXPECT_EQ(event.profile_avatar_url, "");
  EXPECT_EQ(event.profile_avatar_encryption, "");

  apply_profile(event, msc4144::Profile{"r", std::nullopt, std::monostate{}, false});
  EXPECT_FALSE(event.profile_has_avatar);
}

TEST(ProfileView, BodyFallbackStripping) {
  const ProfileView plain{{"p", "Bot", {}, true}, true, false};
  const ProfileView reply{{"p", "Bot", {}, true}, true, true};
  struct Case {
    const char* name;
    const ProfileView& view;
    std::string body;
    std::string expected;
  } cases[] = {
      {"prefix", plain, "Bot: hello", "hello"},
      {"no space after colon", plain, "Bot:hello", "Bot:hello"},
      {"reply fallback then prefix", reply, "> <@a:hs> quoted\n\nBot: hello", "hello"},
      {"reply fallback without prefix", reply, "> <@a:hs> quoted\n\nhello", "> <@a:hs> quoted\n\nhello"},
      {"not a reply keeps the fallback", plain, "> <@a:hs> quoted\n\nBot: hello", "> <@a:hs> quoted\n\nBot: hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TimelineEvent event;
    event.body = c.body;
    strip_profile_fallback_body(event, c.view);
    EXPECT_EQ(event.body, c.expected);
  }
}

TEST(SenderProfile, OnlyAReadyProfileFillsTheFields) {
  EXPECT_EQ(sender_profile_ffi(matrix::ProfileNotRequested{}), SenderProfileView{});
  EXPECT_EQ(sender_profile_ffi(matrix::ProfilePending{}), SenderProfileView{});
  EXPECT_EQ(sender_profile_ffi(matrix::ProfileFailed{"boom"}), SenderProfileView{});

  matrix::ProfileReady ready;
  ready.display_name = "Al\u2066ice\u2069";
  ready.display_name_ambiguous = true;
  ready.avatar_url = "mxc://hs/alice";
  ready.status = matrix::UserStatus{"🌴", "away"};
  EXPECT_EQ(sender_profile_ffi(ready), (SenderProfileView{"Alice", true, "mxc://hs/alice", "🌴", "away"}));

  ready.display_name = "";
  EXPECT_FALSE(sender_profile_ffi(ready).name_ambiguous);
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::timeline_convert
