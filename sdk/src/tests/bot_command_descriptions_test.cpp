#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/bot_commands/command_description.hpp"
#include "client/bot_commands/description_ffi.hpp"
#include "client/bot_commands/refresh_debouncer.hpp"
#include "client/bot_commands/room_refresh.hpp"

namespace morvane_sdk_ffi::bot_commands {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json params_of(int count) {
  json params = json::array();
  for (int i = 0; i < count; ++i)
    params.push_back({{"key", "p" + std::to_string(i)}, {"schema", {{"schema_type", "primitive"}, {"type", "string"}}}});
  return params;
}

std::optional<CommandDescription> parse(const json& content) {
  return parse_command_description("@bot:x", "key", "!r:x", content);
}

TEST(ParseCommandDescription, ReadsOrRejectsTheContentAndJudgesValidity) {
  struct Case {
    const char* name;
    json content;
    bool reads;
    bool valid;
  };
  const json string_schema = {{"schema_type", "primitive"}, {"type", "string"}};
  const auto literal = [](json value, const char* type) {
    return json{{"schema_type", "literal"}, {"value", std::move(value)}, {"literal_type", type}};
  };
  const auto one_param = [](json schema) {
    return json{{"command", "go"}, {"parameters", {{{"key", "a"}, {"schema", std::move(schema)}}}}};
  };
  const std::vector<Case> cases = {
      {"only a command", {{"command", "ping"}}, true, true},
      {"32 bytes of every allowed kind", {{"command", "abcdefghijklmnopqrstuvwxyz-_0129"}}, true, true},
      {"33 bytes", {{"command", std::string(33, 'a')}}, true, false},
      {"empty name", {{"command", ""}}, true, false},
      {"upper case", {{"command", "Ping"}}, true, false},
      {"space", {{"command", "pi ng"}}, true, false},
      {"dot", {{"command", "pi.ng"}}, true, false},
      {"non-ASCII letter", {{"command", "p\xc3\xa9ng"}}, true, false},
      {"16 parameters", {{"command", "go"}, {"parameters", params_of(16)}}, true, true},
      {"17 parameters", {{"command", "go"}, {"parameters", params_of(17)}}, true, false},
      {"duplicate keys",
       {{"command", "go"},
        {"parameters", {{{"key", "a"}, {"schema", string_schema}}, {{"key", "a"}, {"schema", string_schema}}}}},
       true,
       false},
      {"integer literal", one_param(literal(7, "integer")), true, true},
      {"negative integer literal", one_param(literal(-7, "integer")), true, true},
      {"fraction as integer", one_param(literal(json::parse("1.5"), "integer")), true, false},
      {"exponent as integer", one_param(literal(json::parse("1e3"), "integer")), true, false},
      {"digits string as integer", one_param(literal("5", "integer")), true, false},
      {"boolean as integer", one_param(literal(true, "integer")), true, false},
      {"string literal in a union posing as boolean",
       one_param({{"schema_type", "union"}, {"variants", {string_schema, literal("yes", "boolean")}}}),
       true,
       false},
      {"bad literal as list item",
       one_param({{"schema_type", "array"}, {"items", literal(1, "string")}}),
       true,
       false},
      {"bad literal in a union of list items",
       one_param({{"schema_type", "array"},
                  {"items", {{"schema_type", "union"}, {"variants", {literal("x", "boolean")}}}}}),
       true,
       false},
      {"null literal value reads", one_param(literal(nullptr, "string")), true, false},
      {"tag after the other keys", one_param({{"type", "user_id"}, {"schema_type", "primitive"}}), true, true},
      {"unknown keys everywhere",
       {{"command", "go"},
        {"x", 1},
        {"parameters", {{{"key", "a"}, {"y", 2}, {"schema", {{"schema_type", "primitive"}, {"type", "string"}, {"z", 3}}}}}},
        {"description", {{"m.text", {{{"body", "b"}, {"w", 4}}}}}}},
       true,
       true},
      {"description without m.text", {{"command", "go"}, {"description", json::object()}}, true, true},
      {"lang null", {{"command", "go"}, {"description", {{"m.text", {{{"body", "b"}, {"lang", nullptr}}}}}}}, true, true},
      // Whatever does not read fails the whole content.
      {"not an object", json::array({"go"}), false, false},
      {"no command", {{"parameters", json::array()}}, false, false},
      {"description as a string", {{"command", "go"}, {"description", "text"}}, false, false},
      {"description null", {{"command", "go"}, {"description", nullptr}}, false, false},
      {"representation without body", {{"command", "go"}, {"description", {{"m.text", {{{"lang", "en"}}}}}}}, false,
       false},
      {"optional as a string",
       {{"command", "go"}, {"parameters", {{{"key", "a"}, {"schema", string_schema}, {"optional", "yes"}}}}},
       false,
       false},
      {"optional null",
       {{"command", "go"}, {"parameters", {{{"key", "a"}, {"schema", string_schema}, {"optional", nullptr}}}}},
       false,
       false},
      {"parameter without schema", {{"command", "go"}, {"parameters", {{{"key", "a"}}}}}, false, false},
      {"schema without tag", one_param({{"type", "string"}}), false, false},
      {"tag in the wrong case", one_param({{"schema_type", "Primitive"}, {"type", "string"}}), false, false},
      {"unknown primitive type", one_param({{"schema_type", "primitive"}, {"type", "float"}}), false, false},
      {"list of lists", one_param({{"schema_type", "array"}, {"items", {{"schema_type", "array"}, {"items", string_schema}}}}),
       false, false},
      {"object inside a list",
       one_param({{"schema_type", "array"}, {"items", {{"schema_type", "object"}, {"type", "room_id"}}}}), false, false},
      {"union inside a union",
       one_param({{"schema_type", "union"}, {"variants", {{{"schema_type", "union"}, {"variants", json::array()}}}}}),
       false, false},
      {"literal without value", one_param({{"schema_type", "literal"}, {"literal_type", "string"}}), false, false},
  };
  for (const auto& c : cases) {
    auto d = parse(c.content);
    ASSERT_EQ(d.has_value(), c.reads) << c.name;
    if (d) {
      EXPECT_EQ(d->valid, c.valid) << c.name;
    }
  }
}

TEST(ParseCommandDescription, KeepsTheEventFieldsAndTheFirstDescriptionText) {
  const json content = {
      {"command", "roll"},
      {"description", {{"m.text", {{{"body", "Rolls dice"}, {"lang", "en"}}, {{"body", "Würfelt"}}}}}},
      {"parameters", {{{"key", "dice"}, {"schema", {{"schema_type", "primitive"}, {"type", "string"}}}}}}};
  auto d = parse_command_description("@bot:x", "roll-key", "!r:x", content);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->command, "roll");
  EXPECT_EQ(d->description, "Rolls dice");
  EXPECT_EQ(d->sender, "@bot:x");
  EXPECT_EQ(d->state_key, "roll-key");
  EXPECT_EQ(d->room_id, "!r:x");
  EXPECT_EQ(d->sender_name, "");
  EXPECT_TRUE(d->valid);
  ASSERT_EQ(d->parameters.size(), 1u);
  EXPECT_EQ(d->parameters[0].key, "dice");
}

TEST(ParameterToFfi, WritesTheSchemaCompactlyInItsFixedKeyOrder) {
  struct Case {
    const char* name;
    json schema;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"object identifier becomes primitive", {{"schema_type", "object"}, {"type", "room_id"}},
       R"({"schema_type":"primitive","type":"room_id"})"},
      {"list of user ids",
       {{"schema_type", "array"}, {"items", {{"schema_type", "primitive"}, {"type", "user_id"}}}},
       R"({"schema_type":"array","items":{"schema_type":"primitive","type":"user_id"}})"},
      {"value before literal_type, extra keys dropped",
       {{"literal_type", "string"}, {"extra", 1}, {"value", "h\u00e9 \"x\""}, {"schema_type", "literal"}},
       R"({"schema_type":"literal","value":"hé \"x\"","literal_type":"string"})"},
      {"union keeps its order",
       {{"schema_type", "union"},
        {"variants",
         {{{"schema_type", "primitive"}, {"type", "integer"}},
          {{"schema_type", "literal"}, {"value", false}, {"literal_type", "boolean"}}}}},
       R"({"schema_type":"union","variants":[{"schema_type":"primitive","type":"integer"},)"
       R"({"schema_type":"literal","value":false,"literal_type":"boolean"}]})"},
      {"empty union", {{"schema_type", "union"}, {"variants", json::array()}}, R"({"schema_type":"union","variants":[]})"},
  };
  for (const auto& c : cases) {
    const json content = {{"command", "go"}, {"parameters", {{{"key", "a"}, {"schema", c.schema}}}}};
    auto d = parse(content);
    ASSERT_TRUE(d) << c.name;
    auto ffi = client::bot_commands::description_to_ffi(*d);
    ASSERT_EQ(ffi.parameters.size(), 1u) << c.name;
    EXPECT_EQ(ffi.parameters[0].schema_json, c.written) << c.name;
  }
}

TEST(ParameterToFfi, CarriesNameTextOptionalAndFallsBackToNullForUnwritableSchemas) {
  CommandParameter p;
  p.key = "target";
  p.description.representations = {{"who", std::nullopt}, {"wer", "de"}};
  p.optional = true;
  p.schema = LiteralSchema{json("bad \xff byte"), LiteralType::String};
  auto ffi = client::bot_commands::parameter_to_ffi(p);
  EXPECT_EQ(ffi.name, "target");
  EXPECT_EQ(ffi.param_text, "who");
  EXPECT_TRUE(ffi.optional);
  EXPECT_EQ(ffi.schema_json, "null");

  CommandParameter plain;
  plain.key = "x";
  plain.schema = PrimitiveSchema{PrimitiveType::EventId};
  auto written = client::bot_commands::parameter_to_ffi(plain);
  EXPECT_EQ(written.param_text, "");
  EXPECT_FALSE(written.optional);
  EXPECT_EQ(written.schema_json, R"({"schema_type":"primitive","type":"event_id"})");
}

json state_event(const std::string& type, const std::string& sender, const std::string& key, json content) {
  return {{"type", type}, {"sender", sender}, {"state_key", key}, {"event_id", "$" + key}, {"content", std::move(content)}};
}

std::vector<std::string> listed(const std::vector<CommandDescription>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.command + " " + d.sender + " " + d.state_key + " " + d.sender_name);
  return out;
}

TEST(RoomDescriptions, StableHidesUnstableAndOnlyJoinedSendersStay) {
  const std::string stable(kStableEventType);
  const std::string unstable(kUnstableEventType);
  auto redacted = state_event(stable, "@bot:x", "gone", {{"command", "gone"}});
  redacted["unsigned"] = {{"redacted_because", {{"type", "m.room.redaction"}}}};
  auto without_sender = state_event(stable, "@bot:x", "anon", {{"command", "anon"}});
  without_sender.erase("sender");
  const std::vector<json> state = {
      state_event(unstable, "@bot:x", "u-roll", {{"command", "roll"}, {"description", {{"m.text", {{{"body", "old"}}}}}}}),
      state_event(stable, "@bot:x", "s-roll", {{"command", "roll"}}),
      state_event(stable, "@other:x", "o-roll", {{"command", "roll"}}),
      state_event(unstable, "@bot:x", "u-ban-1", {{"command", "ban"}}),
      state_event(unstable, "@bot:x", "u-ban-2", {{"command", "ban"}}),
      state_event(stable, "@bot:x", "broken", {{"command", 5}}),
      state_event("m.room.topic", "@bot:x", "", {{"topic", "t"}}),
      state_event(stable, "@left:x", "l-kick", {{"command", "kick"}}),
      redacted,
      without_sender,
  };
  auto all = client::bot_commands::descriptions_from_state(state, "!r:x");
  EXPECT_EQ(listed(all), (std::vector<std::string>{"roll @bot:x s-roll ", "roll @other:x o-roll ",
                                                   "kick @left:x l-kick ", "ban @bot:x u-ban-1 ",
                                                   "ban @bot:x u-ban-2 "}));
  const std::map<std::string, std::string> joined = {{"@bot:x", "Bot"}, {"@other:x", "@other:x"}, {"@me:x", "Me"}};
  EXPECT_EQ(listed(filter_joined_senders(all, joined)),
            (std::vector<std::string>{"roll @bot:x s-roll Bot", "roll @other:x o-roll @other:x", "ban @bot:x u-ban-1 Bot",
                                      "ban @bot:x u-ban-2 Bot"}));
  EXPECT_TRUE(filter_joined_senders(all, {}).empty());
}

TEST(MergeCommandDescriptions, KeepsTheFirstListWholeIncludingItsDuplicates) {
  const auto d = [](const char* command, const char* sender, const char* key) {
    CommandDescription out;
    out.command = command;
    out.sender = sender;
    out.state_key = key;
    return out;
  };
  auto merged = merge_command_descriptions({d("a", "@b:x", "1"), d("a", "@b:x", "2")},
                                           {d("a", "@b:x", "3"), d("a", "@c:x", "4"), d("z", "@b:x", "5")});
  EXPECT_EQ(listed(merged), (std::vector<std::string>{"a @b:x 1 ", "a @b:x 2 ", "a @c:x 4 ", "z @b:x 5 "}));
}

TEST(MemberEventNeedsRefresh, OnlyAChangedMembershipOfAListedSender) {
  CommandDescription bot;
  bot.command = "roll";
  bot.sender = "@bot:x";
  const std::vector<CommandDescription> list = {bot};
  struct Case {
    const char* name;
    std::vector<CommandDescription> list;
    const char* user;
    const char* membership;
    std::optional<std::string> previous;
    bool refresh;
  };
  const std::vector<Case> cases = {
      {"join after invite", list, "@bot:x", "join", "invite", true},
      {"join after join", list, "@bot:x", "join", "join", false},
      {"leave after join", list, "@bot:x", "leave", "join", true},
      {"no previous content", list, "@bot:x", "join", std::nullopt, true},
      {"custom membership", list, "@bot:x", "xyz", "join", true},
      {"someone else", list, "@human:x", "leave", "join", false},
      {"empty list", {}, "@bot:x", "leave", "join", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(member_event_needs_refresh(c.list, c.user, c.membership, c.previous), c.refresh) << c.name;
}

TEST(RefreshDebouncer, ABurstForOneRoomIsDueOnceAfterItsLastNote) {
  const auto t0 = RefreshDebouncer::Clock::time_point{} + 1h;
  RefreshDebouncer debouncer(500ms);
  EXPECT_FALSE(debouncer.next_deadline());
  EXPECT_TRUE(debouncer.take_due(t0 + 10h).empty());
  debouncer.note("!a:x", t0);
  debouncer.note("!a:x", t0 + 200ms);
  EXPECT_TRUE(debouncer.take_due(t0 + 500ms).empty());
  debouncer.note("!a:x", t0 + 400ms);
  EXPECT_EQ(debouncer.next_deadline(), t0 + 900ms);
  EXPECT_TRUE(debouncer.take_due(t0 + 899ms).empty());
  // Equal counts as due.
  EXPECT_EQ(debouncer.take_due(t0 + 900ms), std::vector<std::string>{"!a:x"});
  EXPECT_TRUE(debouncer.take_due(t0 + 2s).empty());
  EXPECT_FALSE(debouncer.next_deadline());
}

TEST(RefreshDebouncer, TwoRoomsBecomeDueEachAfterItsOwnNote) {
  const auto t0 = RefreshDebouncer::Clock::time_point{} + 1h;
  RefreshDebouncer debouncer(500ms);
  debouncer.note("!b:x", t0 + 100ms);
  debouncer.note("!a:x", t0);
  EXPECT_EQ(debouncer.next_deadline(), t0 + 500ms);
  EXPECT_EQ(debouncer.take_due(t0 + 500ms), std::vector<std::string>{"!a:x"});
  EXPECT_EQ(debouncer.next_deadline(), t0 + 600ms);
  EXPECT_EQ(debouncer.take_due(t0 + 600ms), std::vector<std::string>{"!b:x"});
  // Both at once when the job wakes late.
  debouncer.note("!a:x", t0);
  debouncer.note("!b:x", t0 + 100ms);
  auto due = debouncer.take_due(t0 + 1s);
  std::sort(due.begin(), due.end());
  EXPECT_EQ(due, (std::vector<std::string>{"!a:x", "!b:x"}));
}

}  // namespace
}  // namespace morvane_sdk_ffi::bot_commands
