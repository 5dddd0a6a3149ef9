#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "matrix/base/base_client.hpp"
#include "matrix/push/room_push_context.hpp"
#include "matrix/sync/sliding_sync_types.hpp"

namespace matrix {
namespace {

using nlohmann::json;

constexpr const char* kMe = "@me:hs";
constexpr const char* kRoom = "!r:hs";
constexpr const char* kOther = "!other:hs";

json message(const std::string& id, const std::string& body, const std::string& msgtype = "m.text") {
  return {{"type", "m.room.message"}, {"event_id", id}, {"sender", "@bob:hs"}, {"origin_server_ts", 1},
          {"content", {{"msgtype", msgtype}, {"body", body}}}};
}

json state(const std::string& type, const std::string& key, json content) {
  return {{"type", type}, {"state_key", key}, {"sender", "@bob:hs"}, {"event_id", "$" + type + key},
          {"content", std::move(content)}};
}

// Rooms without the server's counts, so the client counts alone.
json room(std::vector<json> timeline) {
  return {{"initial", true},
          {"membership", "join"},
          {"joined_count", 3},
          {"required_state",
           {state("m.room.member", kMe, {{"membership", "join"}, {"displayname", "Me"}}),
            state("m.room.power_levels", "", {{"users", {{"@bob:hs", 100}}}})}},
          {"timeline", std::move(timeline)}};
}

void process(BaseClient& base, json rooms, json extensions = json::object()) {
  static int pos = 0;
  json body = {{"pos", std::to_string(++pos)}, {"rooms", std::move(rooms)}, {"extensions", std::move(extensions)}};
  auto parsed = parse_sliding_sync_response(body);
  ASSERT_TRUE(parsed.ok()) << parsed.error().describe();
  base.process_response(*parsed, false, kMe);
}

json push_rules_data(json global) {
  return {{"account_data", {{"global", {{{"type", "m.push_rules"}, {"content", {{"global", std::move(global)}}}}}}}}};
}

TEST(UnreadPushRules, TheAccountsRulesDecideWhatCounts) {
  BaseClient base;
  const json message_rule = {{"rule_id", ".m.rule.message"},
                             {"enabled", true},
                             {"conditions", {{{"kind", "event_match"}, {"key", "type"}, {"pattern", "m.room.message"}}}},
                             {"actions", {"notify"}}};
  const json global = {
      {"room", {{{"rule_id", kRoom}, {"enabled", true}, {"actions", {"dont_notify"}}}}},
      {"content", {{{"rule_id", "tea"}, {"pattern", "tea"}, {"enabled", true},
                    {"actions", {"notify", {{"set_tweak", "highlight"}}}}}}},
      {"underride", {message_rule}}};
  process(base, json::object(), push_rules_data(global));
  process(base, {{kRoom, room({message("$1", "hello"), message("$2", "more")})},
                 {kOther, room({message("$3", "hello"), message("$4", "tea time?"),
                                message("$5", "status", "m.notice")})}});

  // The muted room: unread messages, but nothing that notifies.
  EXPECT_EQ(base.get_room(kRoom)->info().unread, (UnreadCounts{2, 0, 0}));
  // The keyword highlights; the notice notifies too, as these rules have no
  // notice rule.
  EXPECT_EQ(base.get_room(kOther)->info().unread, (UnreadCounts{3, 3, 1}));

  // Rules change: events from then on follow the new ones.
  json unmuted = global;
  unmuted["room"] = json::array();
  process(base, json::object(), push_rules_data(unmuted));
  process(base, {{kRoom, {{"timeline", {message("$6", "now it counts")}}}}});
  EXPECT_EQ(base.get_room(kRoom)->info().unread, (UnreadCounts{3, 1, 0}));
}

TEST(UnreadPushRules, TheRoomGivesTheConditionsTheirContext) {
  BaseClient base;
  process(base, {{kRoom, room({})}});
  auto context = push_context_of(*base.get_room(kRoom));
  EXPECT_EQ(context.room_id, kRoom);
  EXPECT_EQ(context.user_id, kMe);
  EXPECT_EQ(context.display_name, std::optional<std::string>("Me"));
  EXPECT_EQ(context.member_count, 3u);
  EXPECT_EQ(context.user_power_level("@bob:hs"), 100);

  // Without m.push_rules the server's defaults stand in.
  auto rules = room_push_context(base, *base.get_room(kRoom));
  ASSERT_TRUE(rules.ok());
  ASSERT_TRUE(rules.value().has_value());
  EXPECT_TRUE(rules.value()->rules.find(PushRuleKind::Underride, ".m.rule.message"));
  EXPECT_EQ(rules.value()->evaluate(message("$n", "fyi", "m.notice")), PushVerdict{});
  EXPECT_EQ(rules.value()->evaluate(message("$m", "hi Me!")), (PushVerdict{true, true}));
}

}  // namespace
}  // namespace matrix
