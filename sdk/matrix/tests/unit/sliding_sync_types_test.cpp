#include <gtest/gtest.h>

#include "matrix/sync/sliding_sync_types.hpp"

using namespace std::chrono_literals;

namespace matrix {
namespace {

using nlohmann::json;

TEST(SlidingSyncRequest, SerialisesListsSubscriptionsAndExtensions) {
  SlidingSyncRequest r;
  r.conn_id = "main";
  r.pos = "p1";
  r.timeout = 30s;
  r.set_presence = SetPresence::Offline;
  SlidingSyncListConfig all;
  all.ranges = {{0, 19}};
  all.required_state = {{"m.room.create", ""}, {"m.room.member", "$LAZY"}};
  all.timeline_limit = 1;
  SlidingSyncListFilters f;
  f.is_dm = false;
  f.is_invite = true;
  f.spaces = std::vector<std::string>{"!space:hs"};
  f.room_types = std::vector<std::optional<std::string>>{std::nullopt, "m.space"};
  f.not_room_types = std::vector<std::optional<std::string>>{"m.space"};
  all.filters = f;
  r.lists["all"] = all;
  SlidingSyncListConfig unbounded;
  unbounded.timeline_limit = 0;
  r.lists["every"] = unbounded;
  r.room_subscriptions["!open:hs"] = RoomSubscription{{{"*", "*"}}, 20};
  r.extensions.to_device = ToDeviceExtensionConfig{true, "td5", 100};
  r.extensions.e2ee = E2eeExtensionConfig{};
  r.extensions.account_data = ScopedExtensionConfig{true, std::vector<std::string>{"all"}, std::nullopt};
  r.extensions.receipts = ScopedExtensionConfig{true, std::nullopt, std::vector<std::string>{"!open:hs"}};
  r.extensions.typing = ScopedExtensionConfig{false, std::nullopt, std::nullopt};

  EXPECT_EQ(sliding_sync_request_body(r), json::parse(R"({
    "conn_id": "main",
    "lists": {
      "all": {
        "ranges": [[0, 19]],
        "required_state": [["m.room.create", ""], ["m.room.member", "$LAZY"]],
        "timeline_limit": 1,
        "filters": {"is_dm": false, "is_invite": true, "spaces": ["!space:hs"],
                    "room_types": [null, "m.space"], "not_room_types": ["m.space"]}
      },
      "every": {"required_state": [], "timeline_limit": 0}
    },
    "room_subscriptions": {"!open:hs": {"required_state": [["*", "*"]], "timeline_limit": 20}},
    "extensions": {
      "to_device": {"enabled": true, "since": "td5", "limit": 100},
      "e2ee": {"enabled": true},
      "account_data": {"enabled": true, "lists": ["all"]},
      "receipts": {"enabled": true, "rooms": ["!open:hs"]},
      "typing": {"enabled": false}
    }
  })"));
  EXPECT_EQ(sliding_sync_request_query(r),
            (QueryParams{{"pos", "p1"}, {"timeout", "30000"}, {"set_presence", "offline"}}));
}

TEST(SlidingSyncRequest, FirstRequestHasNoPosAndEmptyMaps) {
  SlidingSyncRequest r;
  EXPECT_EQ(sliding_sync_request_body(r),
            json::parse(R"({"lists": {}, "room_subscriptions": {}, "extensions": {}})"));
  EXPECT_EQ(sliding_sync_request_query(r), (QueryParams{{"timeout", "0"}}));
}

const char* const kFullResponse = R"({
  "pos": "42",
  "txn_id": "unknown top-level fields are ignored",
  "lists": {"all": {"count": 3, "ops": []}},
  "rooms": {
    "!joined:hs": {
      "name": "Joined room",
      "heroes": [{"user_id": "@b:hs", "displayname": "Bee"}, {"user_id": "@c:hs"}],
      "initial": true,
      "unstable_expanded_timeline": true,
      "required_state": [{"type": "m.room.create", "state_key": "", "content": {}, "sender": "@a:hs"},
                         {"type": "m.room.topic", "state_key": ""}],
      "timeline": [{"type": "m.room.message", "sender": "@b:hs", "event_id": "$1",
                    "content": {"msgtype": "m.text", "body": "hello"}}],
      "prev_batch": "pb",
      "limited": true,
      "num_live": 1,
      "bump_stamp": 77,
      "joined_count": 2,
      "invited_count": 0,
      "notification_count": 1,
      "highlight_count": 0,
      "is_dm": false,
      "membership": "join"
    },
    "!renamed:hs": {"name": null, "avatar": null},
    "!invite:hs": {
      "invite_state": [{"type": "m.room.member", "state_key": "@a:hs", "sender": "@b:hs",
                        "content": {"membership": "invite"}}],
      "timestamp": 1700000000000
    }
  },
  "extensions": {
    "to_device": {"next_batch": "td6", "events": [{"type": "m.room_key_request", "sender": "@b:hs", "content": {}}]},
    "e2ee": {"device_lists": {"changed": ["@b:hs"], "left": ["@c:hs"]},
             "device_one_time_keys_count": {"signed_curve25519": 49},
             "device_unused_fallback_key_types": []},
    "account_data": {"global": [{"type": "m.direct", "content": {}}],
                     "rooms": {"!joined:hs": [{"type": "m.fully_read", "content": {"event_id": "$1"}}]}},
    "receipts": {"rooms": {"!joined:hs": {"type": "m.receipt", "content": {}}}},
    "typing": {"rooms": {"!joined:hs": {"type": "m.typing", "content": {"user_ids": ["@b:hs"]}}}},
    "org.example.unknown": {"anything": 1}
  }
})";

void expect_full_response(const SlidingSyncResponse& r) {
  EXPECT_EQ(r.pos, "42");
  ASSERT_EQ(r.lists.count("all"), 1u);
  EXPECT_EQ(r.lists.at("all").count, 3);

  ASSERT_EQ(r.rooms.size(), 3u);
  const auto& joined = r.rooms.at("!joined:hs");
  EXPECT_EQ(joined.name, std::optional<std::optional<std::string>>("Joined room"));
  EXPECT_FALSE(joined.avatar.has_value());
  ASSERT_TRUE(joined.heroes.has_value());
  ASSERT_EQ(joined.heroes->size(), 2u);
  EXPECT_EQ((*joined.heroes)[0].displayname, "Bee");
  EXPECT_FALSE((*joined.heroes)[1].displayname.has_value());
  EXPECT_TRUE(joined.initial);
  EXPECT_TRUE(joined.expanded_timeline);
  ASSERT_EQ(joined.required_state.size(), 2u);
  // A deleted state entry arrives as a stub without content and stays so.
  EXPECT_FALSE(joined.required_state[1].contains("content"));
  ASSERT_EQ(joined.timeline.size(), 1u);
  EXPECT_EQ(joined.timeline[0]["content"]["body"], "hello");
  EXPECT_EQ(joined.prev_batch, "pb");
  EXPECT_TRUE(joined.limited);
  EXPECT_EQ(joined.num_live, 1);
  EXPECT_EQ(joined.bump_stamp, 77);
  EXPECT_EQ(joined.joined_count, 2);
  EXPECT_EQ(joined.invited_count, 0);
  EXPECT_EQ(joined.notification_count, 1);
  EXPECT_EQ(joined.highlight_count, 0);
  EXPECT_EQ(joined.is_dm, false);
  EXPECT_FALSE(joined.stripped_state.has_value());

  const auto& renamed = r.rooms.at("!renamed:hs");
  ASSERT_TRUE(renamed.name.has_value());
  EXPECT_FALSE(renamed.name->has_value()) << "null means the name was removed";
  EXPECT_FALSE(renamed.initial);
  EXPECT_TRUE(renamed.timeline.empty());

  const auto& invite = r.rooms.at("!invite:hs");
  ASSERT_TRUE(invite.stripped_state.has_value());
  EXPECT_EQ((*invite.stripped_state)[0]["content"]["membership"], "invite");
  EXPECT_EQ(invite.timestamp, 1700000000000);
  EXPECT_FALSE(invite.name.has_value());

  const auto& ext = r.extensions;
  ASSERT_TRUE(ext.to_device.has_value());
  EXPECT_EQ(ext.to_device->next_batch, "td6");
  EXPECT_EQ(ext.to_device->events.size(), 1u);
  ASSERT_TRUE(ext.e2ee.has_value());
  EXPECT_EQ(ext.e2ee->device_lists_changed, std::vector<std::string>{"@b:hs"});
  EXPECT_EQ(ext.e2ee->device_lists_left, std::vector<std::string>{"@c:hs"});
  EXPECT_EQ(ext.e2ee->device_one_time_keys_count.at("signed_curve25519"), 49);
  ASSERT_TRUE(ext.e2ee->device_unused_fallback_key_types.has_value());
  EXPECT_TRUE(ext.e2ee->device_unused_fallback_key_types->empty());
  ASSERT_TRUE(ext.account_data.has_value());
  EXPECT_EQ(ext.account_data->global.size(), 1u);
  EXPECT_EQ(ext.account_data->rooms.at("!joined:hs")[0]["type"], "m.fully_read");
  ASSERT_TRUE(ext.receipts.has_value());
  EXPECT_EQ(ext.receipts->rooms.at("!joined:hs")["type"], "m.receipt");
  ASSERT_TRUE(ext.typing.has_value());
  EXPECT_EQ(ext.typing->rooms.at("!joined:hs")["content"]["user_ids"][0], "@b:hs");
}

TEST(SlidingSyncResponse, ParsesRoomsListsAndExtensions) {
  // From text the events are moved out of the parsed tree; from a tree the
  // caller keeps they are copied. Both must read the same.
  auto from_text = parse_sliding_sync_response(std::string_view(kFullResponse));
  ASSERT_TRUE(from_text.ok()) << from_text.error().describe();
  expect_full_response(*from_text);

  const json tree = json::parse(kFullResponse);
  auto from_tree = parse_sliding_sync_response(tree);
  ASSERT_TRUE(from_tree.ok()) << from_tree.error().describe();
  expect_full_response(*from_tree);
  EXPECT_EQ(tree, json::parse(kFullResponse)) << "a const tree must be left as it was";
}

TEST(SlidingSyncResponse, MinimalAnswerHasOnlyPos) {
  auto parsed = parse_sliding_sync_response(std::string_view(R"({"pos":"1"})"));
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed->rooms.empty());
  EXPECT_TRUE(parsed->lists.empty());
  EXPECT_FALSE(parsed->extensions.to_device.has_value());
  EXPECT_FALSE(parsed->extensions.e2ee.has_value());

  auto e2ee = parse_sliding_sync_response(std::string_view(R"({"pos":"1","extensions":{"e2ee":{}}})"));
  ASSERT_TRUE(e2ee.ok());
  ASSERT_TRUE(e2ee->extensions.e2ee.has_value());
  EXPECT_FALSE(e2ee->extensions.e2ee->device_unused_fallback_key_types.has_value())
      << "absent fallback key types must stay distinguishable from an empty list";
}

TEST(SlidingSyncResponse, WrongTypesAreParseErrorsNamingTheField) {
  const struct {
    const char* body;
    const char* field;
  } cases[] = {
      {R"(not json)", "malformed"},
      {R"([])", "body"},
      {R"({})", "pos"},
      {R"({"pos": 5})", "pos"},
      {R"({"pos": "1", "lists": {"all": {}}})", "lists[all].count"},
      {R"({"pos": "1", "rooms": []})", "rooms"},
      {R"({"pos": "1", "rooms": {"!a:hs": {"timeline": {}}}})", "rooms[!a:hs].timeline"},
      {R"({"pos": "1", "rooms": {"!a:hs": {"timeline": [{}, 3]}}})", "rooms[!a:hs].timeline[1]"},
      {R"({"pos": "1", "rooms": {"!a:hs": {"bump_stamp": "7"}}})", "rooms[!a:hs].bump_stamp"},
      {R"({"pos": "1", "rooms": {"!a:hs": {"name": 7}}})", "rooms[!a:hs].name"},
      {R"({"pos": "1", "rooms": {"!a:hs": {"heroes": [{"displayname": "x"}]}}})", "rooms[!a:hs].heroes[0].user_id"},
      {R"({"pos": "1", "rooms": {"!a:hs": {"initial": "yes"}}})", "rooms[!a:hs].initial"},
      {R"({"pos": "1", "extensions": {"to_device": {"events": []}}})", "extensions.to_device.next_batch"},
      {R"({"pos": "1", "extensions": {"e2ee": {"device_one_time_keys_count": {"x": "1"}}}})",
       "extensions.e2ee.device_one_time_keys_count"},
      {R"({"pos": "1", "extensions": {"account_data": {"rooms": {"!a:hs": {}}}}})",
       "extensions.account_data.rooms.!a:hs"},
      {R"({"pos": "1", "extensions": {"typing": {"rooms": {"!a:hs": []}}}})", "extensions.typing.rooms[!a:hs]"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_sliding_sync_response(std::string_view(c.body));
    ASSERT_FALSE(parsed.ok()) << c.body;
    EXPECT_EQ(parsed.error().kind, ErrorKind::Parse) << c.body;
    EXPECT_NE(parsed.error().message.find(c.field), std::string::npos)
        << c.body << " gave: " << parsed.error().message;
  }
}

TEST(SlidingSyncResponse, ErrorTextDoesNotQuoteEventContent) {
  auto parsed = parse_sliding_sync_response(
      std::string_view(R"({"pos": "1", "rooms": {"!a:hs": {"timeline": [{"content": {"body": "private words"}}, "x"]}}})"));
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().describe().find("private words"), std::string::npos);
}

}  // namespace
}  // namespace matrix
