#include <string>

#include "matrix/push/push_rules.hpp"

namespace matrix {
namespace {

using nlohmann::json;

json event_match(const char* key, const std::string& pattern) {
  return {{"kind", "event_match"}, {"key", key}, {"pattern", pattern}};
}

json rule(const char* id, json conditions, json actions, bool enabled = true) {
  return {{"rule_id", id}, {"default", true}, {"enabled", enabled}, {"conditions", std::move(conditions)},
          {"actions", std::move(actions)}};
}

json sound(const char* value) { return {{"set_tweak", "sound"}, {"value", value}}; }
json highlight() { return {{"set_tweak", "highlight"}}; }

std::string localpart(const std::string& user_id) {
  const auto colon = user_id.find(':');
  const std::size_t start = !user_id.empty() && user_id[0] == '@' ? 1 : 0;
  return user_id.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
}

}  // namespace

PushRuleSet PushRuleSet::server_default(const std::string& user_id) {
  const json one_to_one = {{"kind", "room_member_count"}, {"is", "2"}};
  json override_rules = json::array({
      rule(".m.rule.master", json::array(), json::array(), false),
      rule(".m.rule.suppress_notices", {event_match("content.msgtype", "m.notice")}, json::array()),
      rule(".m.rule.invite_for_me",
           {event_match("type", "m.room.member"), event_match("content.membership", "invite"),
            event_match("state_key", user_id)},
           {"notify", sound("default")}),
      rule(".m.rule.member_event", {event_match("type", "m.room.member")}, json::array()),
      rule(".m.rule.is_user_mention",
           {{{"kind", "event_property_contains"}, {"key", "content.m\\.mentions.user_ids"}, {"value", user_id}}},
           {"notify", sound("default"), highlight()}),
      // Kept for senders whose clients don't state their mentions.
      rule(".m.rule.contains_display_name", {{{"kind", "contains_display_name"}}},
           {"notify", sound("default"), highlight()}),
      rule(".m.rule.is_room_mention",
           {{{"kind", "event_property_is"}, {"key", "content.m\\.mentions.room"}, {"value", true}},
            {{"kind", "sender_notification_permission"}, {"key", "room"}}},
           {"notify", highlight()}),
      rule(".m.rule.roomnotif",
           {{{"kind", "sender_notification_permission"}, {"key", "room"}}, event_match("content.body", "@room")},
           {"notify", highlight()}),
      rule(".m.rule.tombstone", {event_match("type", "m.room.tombstone"), event_match("state_key", "")},
           {"notify", highlight()}),
      rule(".m.rule.reaction", {event_match("type", "m.reaction")}, json::array()),
      rule(".m.rule.room.server_acl", {event_match("type", "m.room.server_acl"), event_match("state_key", "")},
           json::array()),
      rule(".m.rule.suppress_edits",
           {{{"kind", "event_property_is"}, {"key", "content.m\\.relates_to.rel_type"}, {"value", "m.replace"}}},
           json::array()),
  });
  json content_rules = json::array({
      {{"rule_id", ".m.rule.contains_user_name"},
       {"default", true},
       {"enabled", true},
       {"pattern", localpart(user_id)},
       {"actions", {"notify", sound("default"), highlight()}}},
  });
  json underride_rules = json::array({
      rule(".m.rule.call", {event_match("type", "m.call.invite")}, {"notify", sound("ring")}),
      rule(".m.rule.encrypted_room_one_to_one", {one_to_one, event_match("type", "m.room.encrypted")},
           {"notify", sound("default")}),
      rule(".m.rule.room_one_to_one", {one_to_one, event_match("type", "m.room.message")},
           {"notify", sound("default")}),
      rule(".m.rule.message", {event_match("type", "m.room.message")}, {"notify"}),
      rule(".m.rule.encrypted", {event_match("type", "m.room.encrypted")}, {"notify"}),
      // Polls notify like messages.
      rule(".m.rule.poll_start_one_to_one", {one_to_one, event_match("type", "m.poll.start")},
           {"notify", sound("default")}),
      rule(".m.rule.poll_start", {event_match("type", "m.poll.start")}, {"notify"}),
      rule(".org.matrix.msc3930.rule.poll_start_one_to_one",
           {one_to_one, event_match("type", "org.matrix.msc3381.poll.start")}, {"notify", sound("default")}),
      rule(".org.matrix.msc3930.rule.poll_start", {event_match("type", "org.matrix.msc3381.poll.start")},
           {"notify"}),
  });
  json content = {{"global",
                   {{"override", std::move(override_rules)},
                    {"content", std::move(content_rules)},
                    {"room", json::array()},
                    {"sender", json::array()},
                    {"underride", std::move(underride_rules)}}}};
  return *from_account_data(content);
}

}  // namespace matrix
