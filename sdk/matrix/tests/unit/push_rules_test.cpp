#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/push/push_glob.hpp"
#include "matrix/push/push_rules.hpp"

namespace matrix {
namespace {

using nlohmann::json;

constexpr const char* kMe = "@mlee:hs.example";
constexpr const char* kRoom = "!room:hs.example";

PushContext context(std::uint64_t members) {
  PushContext c;
  c.room_id = kRoom;
  c.user_id = kMe;
  c.display_name = "Morgan";
  c.member_count = members;
  c.power_levels = {{"users", {{"@mod:hs.example", 50}, {kMe, 100}}}, {"users_default", 0}};
  return c;
}

json message(const std::string& sender, json content) {
  return {{"type", "m.room.message"}, {"sender", sender}, {"event_id", "$e"}, {"content", std::move(content)}};
}
json text(const std::string& body, const std::string& sender = "@bob:hs.example") {
  return message(sender, {{"msgtype", "m.text"}, {"body", body}});
}

TEST(PushRules, ServerDefaultsDecideAsTheRulesSay) {
  const auto rules = PushRuleSet::server_default(kMe);
  struct Case {
    const char* name;
    json event;
    std::uint64_t members;
    PushVerdict want;
  };
  json mention = text("hey");
  mention["content"]["m.mentions"] = {{"user_ids", {"@other:hs.example", kMe}}};
  json stated_no_mention = text("Morgan, see this");
  stated_no_mention["content"]["m.mentions"] = json::object();
  json room_mention_mod = text("everyone", "@mod:hs.example");
  room_mention_mod["content"]["m.mentions"] = {{"room", true}};
  json room_mention_user = room_mention_mod;
  room_mention_user["sender"] = "@bob:hs.example";
  json edit = text("* fixed");
  edit["content"]["m.relates_to"] = {{"rel_type", "m.replace"}, {"event_id", "$x"}};
  const json reaction = {{"type", "m.reaction"}, {"sender", "@bob:hs.example"},
                         {"content", {{"m.relates_to", {{"rel_type", "m.annotation"}, {"key", "x"}}}}}};
  const json encrypted = {{"type", "m.room.encrypted"}, {"sender", "@bob:hs.example"},
                          {"content", {{"algorithm", "m.megolm.v1.aes-sha2"}}}};
  const json invite = {{"type", "m.room.member"}, {"sender", "@bob:hs.example"}, {"state_key", kMe},
                       {"content", {{"membership", "invite"}}}};
  json join = invite;
  join["content"]["membership"] = "join";
  const json poll = {{"type", "org.matrix.msc3381.poll.start"}, {"sender", "@bob:hs.example"}, {"content", json::object()}};

  const std::vector<Case> cases = {
      {"one-to-one message", text("hello"), 2, {true, false}},
      {"group message", text("hello"), 7, {true, false}},
      {"notice", message("@bot:hs.example", {{"msgtype", "m.notice"}, {"body", "build ok"}}), 2, {false, false}},
      {"display name in the body", text("ask morgan!"), 7, {true, true}},
      {"display name inside a word", text("morganite is a stone"), 7, {true, false}},
      {"user name in the body", text("cc mlee"), 7, {true, true}},
      {"stated mention of us", mention, 7, {true, true}},
      {"stated mentions without us ignore the body", stated_no_mention, 7, {true, false}},
      {"room mention by a moderator", room_mention_mod, 7, {true, true}},
      {"room mention without the power", room_mention_user, 7, {true, false}},
      {"legacy @room by a moderator", text("@room lunch", "@mod:hs.example"), 7, {true, true}},
      {"legacy @room without the power", text("@room lunch"), 7, {true, false}},
      {"edit", edit, 2, {false, false}},
      {"reaction", reaction, 2, {false, false}},
      {"encrypted in a group", encrypted, 7, {true, false}},
      {"invite for us", invite, 7, {true, false}},
      {"other member change", join, 7, {false, false}},
      {"poll start", poll, 7, {true, false}},
      {"own message", text("Morgan here", kMe), 2, {false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(rules.evaluate(c.event, context(c.members)), c.want) << c.name;
}

// The account's own rules as sync brings them; the message underride stands
// in for the server's defaults.
json account_rules(json override_rules, json content_rules, json room_rules, json sender_rules) {
  json underride = json::array({{{"rule_id", ".m.rule.message"},
                                 {"default", true},
                                 {"enabled", true},
                                 {"conditions", {{{"kind", "event_match"}, {"key", "type"}, {"pattern", "m.room.message"}}}},
                                 {"actions", {"notify"}}}});
  return {{"global",
           {{"override", std::move(override_rules)},
            {"content", std::move(content_rules)},
            {"room", std::move(room_rules)},
            {"sender", std::move(sender_rules)},
            {"underride", std::move(underride)}}}};
}

PushVerdict verdict(const json& account, const json& event) {
  auto rules = PushRuleSet::from_account_data(account);
  EXPECT_TRUE(rules.has_value());
  return rules ? rules->evaluate(event, context(7)) : PushVerdict{};
}

TEST(PushRules, AccountRulesWinInKindOrder) {
  const json none = json::array();
  const json room_mute = json::array({{{"rule_id", kRoom}, {"enabled", true}, {"actions", {"dont_notify"}}}});
  const json keyword = json::array(
      {{{"rule_id", "lunch"}, {"pattern", "lunch"}, {"enabled", true},
        {"actions", {"notify", {{"set_tweak", "sound"}, {"value", "default"}}}}}});
  const json keyword_highlight = json::array(
      {{{"rule_id", "lunch"}, {"pattern", "lunch"}, {"enabled", true},
        {"actions", {"notify", {{"set_tweak", "highlight"}, {"value", false}}}}}});
  // A room switched off is an override on the room id, which synced events
  // leave out.
  const json room_off = json::array(
      {{{"rule_id", kRoom}, {"enabled", true},
        {"conditions", {{{"kind", "event_match"}, {"key", "room_id"}, {"pattern", kRoom}}}}, {"actions", none}}});
  const json master_on = json::array(
      {{{"rule_id", "keep"}, {"enabled", true}, {"conditions", none}, {"actions", {"notify"}}},
       {{"rule_id", ".m.rule.master"}, {"default", true}, {"enabled", true}, {"conditions", none}, {"actions", none}}});
  const json disabled_mute = json::array({{{"rule_id", kRoom}, {"enabled", false}, {"actions", none}}});
  const json unknown_condition = json::array(
      {{{"rule_id", "x"}, {"enabled", true}, {"conditions", {{{"kind", "org.example.future"}}}}, {"actions", none}}});
  const json sender_mute = json::array({{{"rule_id", "@bob:hs.example"}, {"enabled", true}, {"actions", none}}});
  const json coalesce = json::array({{{"rule_id", kRoom}, {"enabled", true}, {"actions", {"coalesce"}}}});

  struct Case {
    const char* name;
    json account;
    json event;
    PushVerdict want;
  };
  const std::vector<Case> cases = {
      {"room rule with legacy dont_notify mutes", account_rules(none, none, room_mute, none), text("hi"), {false, false}},
      {"keyword notifies without highlight", account_rules(none, keyword, room_mute, none), text("Lunch time?"),
       {true, false}},
      {"keyword only on word boundaries", account_rules(none, keyword, room_mute, none), text("my lunchbox"),
       {false, false}},
      {"highlight tweak false", account_rules(none, keyword_highlight, none, none), text("lunch"), {true, false}},
      {"room switched off", account_rules(room_off, keyword, none, none), text("lunch"), {false, false}},
      {"master rule first wherever it stands", account_rules(master_on, none, none, none), text("hi"), {false, false}},
      {"disabled rule never matches", account_rules(disabled_mute, none, none, none), text("hi"), {true, false}},
      {"unknown condition never matches", account_rules(unknown_condition, none, none, none), text("hi"),
       {true, false}},
      {"sender rule", account_rules(none, none, none, sender_mute), text("hi"), {false, false}},
      {"legacy coalesce is no notify", account_rules(none, none, coalesce, none), text("hi"), {false, false}},
      {"no rule matches", account_rules(none, none, none, none), {{"type", "m.custom"}, {"sender", "@b:x"}},
       {false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.account, c.event), c.want) << c.name;
}

TEST(PushRules, AccountDataWithoutARulesetGivesNone) {
  EXPECT_FALSE(PushRuleSet::from_account_data(json::object()).has_value());
  EXPECT_FALSE(PushRuleSet::from_account_data({{"global", "x"}}).has_value());
  // Malformed rules are left out, the others kept.
  auto rules = PushRuleSet::from_account_data(
      {{"global",
        {{"content", {{{"rule_id", "no pattern"}, {"actions", {"notify"}}}, {{"rule_id", "k"}, {"pattern", "p"}}}},
         {"room", {42, {{"rule_id", ""}}}}}}});
  ASSERT_TRUE(rules.has_value());
  ASSERT_EQ(rules->rules().size(), 1u);
  EXPECT_EQ(rules->rules()[0].rule_id, "k");
}

TEST(PushRules, ConditionsCompareExactly) {
  const json event = {{"type", "m.room.create"},
                      {"sender", "@bob:hs.example"},
                      {"content",
                       {{"m.federate", true},
                        {"n", 1},
                        {"alt_aliases", {"#a:x", "#b:x", 3}},
                        {"topic", "Lunch plans"},
                        {"nested", {{"x", "y"}}}}}};
  struct Case {
    json condition;
    bool want;
  };
  const std::vector<Case> cases = {
      {{{"kind", "event_property_is"}, {"key", "content.m\\.federate"}, {"value", true}}, true},
      {{{"kind", "event_property_is"}, {"key", "content.m\\.federate"}, {"value", "true"}}, false},
      {{{"kind", "event_property_is"}, {"key", "content.n"}, {"value", 1}}, true},
      {{{"kind", "event_property_is"}, {"key", "content.nested"}, {"value", json::object()}}, false},
      {{{"kind", "event_property_is"}, {"key", "content.missing"}, {"value", nullptr}}, false},
      {{{"kind", "event_property_contains"}, {"key", "content.alt_aliases"}, {"value", "#b:x"}}, true},
      {{{"kind", "event_property_contains"}, {"key", "content.alt_aliases"}, {"value", 3}}, true},
      {{{"kind", "event_property_contains"}, {"key", "content.alt_aliases"}, {"value", ":x"}}, false},
      {{{"kind", "event_property_contains"}, {"key", "content.topic"}, {"value", "Lunch plans"}}, false},
      {{{"kind", "event_match"}, {"key", "content.topic"}, {"pattern", "lunc?*"}}, true},
      {{{"kind", "event_match"}, {"key", "content.n"}, {"pattern", "*"}}, false},
      {{{"kind", "event_match"}, {"key", "content.missing"}, {"pattern", "*"}}, false},
      {{{"kind", "room_member_count"}, {"is", "7"}}, true},
      {{{"kind", "room_member_count"}, {"is", "==7"}}, true},
      {{{"kind", "room_member_count"}, {"is", "<7"}}, false},
      {{{"kind", "room_member_count"}, {"is", "<=7"}}, true},
      {{{"kind", "room_member_count"}, {"is", ">6"}}, true},
      {{{"kind", "room_member_count"}, {"is", ">=8"}}, false},
      {{{"kind", "room_member_count"}, {"is", "seven"}}, false},
      {{{"kind", "room_member_count"}, {"is", "<"}}, false},
      {{{"kind", "sender_notification_permission"}, {"key", "room"}}, false},
      {{{"kind", "contains_display_name"}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(push_condition_matches(c.condition, event, context(7)), c.want) << c.condition;
}

TEST(PushRules, PowerLevelsForNotifications) {
  PushContext c = context(3);
  c.power_levels = {{"users", {{"@a:x", "60"}}}, {"users_default", 10}, {"notifications", {{"room", 20}}}};
  EXPECT_EQ(c.user_power_level("@a:x"), 60);  // string levels of older rooms
  EXPECT_EQ(c.user_power_level("@b:x"), 10);
  EXPECT_EQ(c.notification_power_level("room"), 20);
  EXPECT_EQ(c.notification_power_level("other"), 50);
  // Without power levels only the creators may.
  c.power_levels = nullptr;
  c.creators = {"@a:x"};
  EXPECT_EQ(c.user_power_level("@a:x"), 100);
  EXPECT_EQ(c.user_power_level("@b:x"), 0);
}

TEST(PushRules, PropertyPathsResolveEscapes) {
  const struct {
    const char* path;
    std::vector<std::string> want;
  } cases[] = {
      {"content.body", {"content", "body"}},
      {"content.m\\.relates_to.rel_type", {"content", "m.relates_to", "rel_type"}},
      {"content.m\\\\foo", {"content", "m\\foo"}},
      {"content.a\\x", {"content", "a\\x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_property_path(c.path), c.want) << c.path;
}

TEST(PushGlob, WholeValueAndWordMatches) {
  // Many stars over a long value that never matches: must stay linear.
  const std::string many_a(5000, 'a');
  const struct {
    const char* pattern;
    const char* value;
    bool whole;
    bool words;
  } cases[] = {
      {"lunc?*", "Lunch plans", true, true},
      {"lunc?*", " lunch", false, true},
      {"lunc?*", "lunc", false, false},
      {"LUNCH", "lunch", true, true},
      {"ex*ple", "An example event.", false, true},
      {"ex*ple", "exple", true, true},
      {"ex*ple", "An exciting triple-whammy", false, true},
      {"cake", "cupcake", false, false},
      {"cake", "cake!", false, true},
      {"cake", "cake_shop", false, false},
      {"?", "é", true, true},
      {"?", "ab", false, false},
      {"*", "", true, true},
      {"привет", "ПРИВЕТ мир", false, true},
      {"@room", "hi @room!", false, true},
      {"a*a*a*a*a*b", many_a.c_str(), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_matches_whole(c.pattern, c.value), c.whole) << c.pattern << " / " << c.value;
    EXPECT_EQ(glob_matches_words(c.pattern, c.value), c.words) << c.pattern << " / " << c.value;
  }
  // Display names are literal: their stars and marks are no wildcards.
  EXPECT_TRUE(literal_matches_words("Dr. *Who*", "hi dr. *who*, come"));
  EXPECT_FALSE(literal_matches_words("Dr. *Who*", "hi Dr. Whom"));
  EXPECT_FALSE(literal_matches_words("", "anything"));
}

}  // namespace
}  // namespace matrix
