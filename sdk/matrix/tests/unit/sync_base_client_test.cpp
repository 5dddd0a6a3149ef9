#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matrix/base/base_client.hpp"
#include "matrix/runtime/broadcast.hpp"

namespace matrix {
namespace {

using nlohmann::json;

constexpr const char* kMe = "@me:hs";

SlidingSyncResponse parse(const json& body) {
  auto parsed = parse_sliding_sync_response(body);
  EXPECT_TRUE(parsed.ok()) << parsed.error().describe();
  return parsed.ok() ? std::move(*parsed) : SlidingSyncResponse{};
}

json member(const std::string& user, const std::string& membership, std::optional<std::string> prev = std::nullopt) {
  json e = {{"type", "m.room.member"}, {"state_key", user}, {"sender", user}, {"event_id", "$m-" + user + membership},
            {"content", {{"membership", membership}, {"displayname", "Name of " + user}}}};
  if (prev) e["unsigned"] = {{"prev_content", {{"membership", *prev}}}};
  return e;
}

json message(const std::string& id, const std::string& sender, const std::string& body, bool redacted = false) {
  json e = {{"type", "m.room.message"}, {"event_id", id}, {"sender", sender}, {"origin_server_ts", 1000},
            {"content", {{"msgtype", "m.text"}, {"body", body}}}};
  if (redacted) e["unsigned"] = {{"redacted_because", {{"type", "m.room.redaction"}}}};
  return e;
}

// Records what the handlers saw, in order.
struct Recorder {
  std::vector<std::string> seen;
  std::vector<ScopedEventHandler> handlers;

  void attach(EventHandlerRegistry& r) {
    handlers.emplace_back(r.add_timeline_handler("m.room.message", false, [this](const RoomTimelineEvent& e) {
      seen.push_back("message " + e.room_id + " " + e.sender + " " + e.content.value("body", ""));
    }));
    handlers.emplace_back(r.add_timeline_handler("m.sticker", false, [this](const RoomTimelineEvent& e) {
      seen.push_back("sticker " + e.event_id);
    }));
    handlers.emplace_back(r.add_state_handler("m.room.member", [this](const RoomStateEvent& e) {
      seen.push_back("member " + e.state_key + " " + e.membership().value_or("?") + " was " +
                     e.prev_membership().value_or("none"));
    }));
    handlers.emplace_back(r.add_state_handler(kBotCommandDescriptionEventType, [this](const RoomStateEvent& e) {
      seen.push_back("bot " + e.room_id);
    }));
    handlers.emplace_back(r.add_typing_handler([this](const TypingEvent& e) {
      std::string users;
      for (const auto& u : e.user_ids) users += " " + u;
      seen.push_back("typing " + e.room_id + users + (e.room ? "" : " (no room)"));
    }));
    handlers.emplace_back(r.add_account_data_handler(std::nullopt, [this](const GlobalAccountDataEvent& e) {
      seen.push_back("account " + e.type);
    }));
    handlers.emplace_back(r.add_room_verification_request_handler([this](const VerificationRequestEvent& e) {
      seen.push_back("verification " + e.flow_id + " " + e.sender + " " + e.from_device);
    }));
  }
};

TEST(SyncBaseClientTest, DispatchesEveryKindInEventOrderWithItsRoom) {
  BaseClient base;
  Recorder rec;
  rec.attach(base.event_handlers());
  auto response = parse({
      {"pos", "1"},
      {"rooms",
       {{"!r:hs",
         {{"initial", true},
          {"name", "Room"},
          {"required_state",
           json::array({member(kMe, "join"),
                         {{"type", kBotCommandDescriptionEventType}, {"state_key", "@bot:hs"}, {"sender", "@bot:hs"},
                          {"content", json::object()}}})},
          {"timeline", json::array({message("$1", "@bob:hs", "hi"), message("$2", "@bob:hs", "gone", true),
                                    member("@bob:hs", "join", "invite"),
                                    {{"type", "m.sticker"}, {"event_id", "$3"}, {"sender", "@bob:hs"},
                                     {"content", {{"body", "cat"}}}},
                                    {{"type", "m.room.message"}, {"event_id", "$4"}, {"sender", "@bob:hs"},
                                     {"content", {{"msgtype", kVerificationRequestType}, {"to", kMe},
                                                  {"from_device", "BOBDEV"}, {"body", "verify"}}}}})}}}}},
      {"extensions",
       {{"account_data", {{"global", json::array({{{"type", "m.direct"}, {"content", json::object()}}})}}},
        {"typing", {{"rooms", {{"!r:hs", {{"type", "m.typing"}, {"content", {{"user_ids", {"@bob:hs", kMe}}}}}}}}}}}},
  });
  base.process_response(response, false, kMe);

  const std::vector<std::string> expected = {
      "account m.direct",
      "member @me:hs join was none",
      "bot !r:hs",
      "message !r:hs @bob:hs hi",
      "member @bob:hs join was invite",
      "sticker $3",
      "message !r:hs @bob:hs verify",
      "verification $4 @bob:hs BOBDEV",
      "typing !r:hs @bob:hs @me:hs",
  };
  EXPECT_EQ(rec.seen, expected) << "redacted message left out, state before timeline, extensions after rooms";

  auto room = base.get_room("!r:hs");
  ASSERT_TRUE(room);
  EXPECT_EQ(room->info().name, "Room");
  ASSERT_TRUE(room->member("@bob:hs").has_value());
  EXPECT_EQ(room->member("@bob:hs")->display_name, "Name of @bob:hs");
  ASSERT_EQ(base.joined_rooms().size(), 1u);
  EXPECT_EQ(base.joined_rooms()[0]->room_id(), "!r:hs");
}

TEST(SyncBaseClientTest, RemovedHandlersAreNotCalledAgain) {
  BaseClient base;
  int kept = 0;
  int removed = 0;
  int scoped = 0;
  auto keep = base.event_handlers().add_timeline_handler("m.room.message", false, [&](const auto&) { ++kept; });
  // A handler that removes a later one while the same event is dispatched.
  EventHandlerHandle gone;
  EventHandlerHandle self_removing;
  self_removing = base.event_handlers().add_timeline_handler("m.room.message", false, [&](const auto&) {
    gone.remove();
    self_removing.remove();
  });
  gone = base.event_handlers().add_timeline_handler("m.room.message", false, [&](const auto&) { ++removed; });
  {
    ScopedEventHandler guard(base.event_handlers().add_timeline_handler("m.room.message", false,
                                                                        [&](const auto&) { ++scoped; }));
  }
  auto response = parse({{"pos", "1"}, {"rooms", {{"!r:hs", {{"timeline", json::array({message("$1", "@b:hs", "x")})}}}}}});
  base.process_response(response, false, kMe);
  base.process_response(response, false, kMe);
  EXPECT_EQ(kept, 2);
  EXPECT_EQ(removed, 0) << "removed by an earlier handler of the same event";
  EXPECT_EQ(scoped, 0);
  EXPECT_EQ(base.event_handlers().size(), 1u);
  keep.remove();
  keep.remove();  // twice is harmless
  EXPECT_EQ(base.event_handlers().size(), 0u);
}

TEST(SyncBaseClientTest, RoomUpdatesCarryTheirReasonsAndIgnoredUsersFollowAccountData) {
  BaseClient base;
  auto notices = base.subscribe_room_info_updates();
  auto cache = base.subscribe_event_cache_updates();
  auto ignored = base.subscribe_ignored_users();

  base.process_response(parse({{"pos", "1"},
                               {"rooms", {{"!r:hs", {{"name", "A"}, {"bump_stamp", 5}, {"limited", true},
                                                     {"timeline", json::array({message("$1", "@b:hs", "x")})}}}}},
                               {"extensions",
                                {{"account_data",
                                  {{"global", json::array({{{"type", kIgnoredUserListType},
                                                            {"content", {{"ignored_users", {{"@z:hs", json::object()},
                                                                                            {"@a:hs", json::object()}}}}}}})}}},
                                 {"receipts", {{"rooms", {{"!r:hs", {{"type", "m.receipt"}, {"content", json::object()}}}}}}}}}}),
                       false, kMe);

  auto first = notices.try_receive();
  ASSERT_TRUE(first && first->index() == 0);
  const auto& update = std::get<0>(*first);
  EXPECT_EQ(update.room_id, "!r:hs");
  EXPECT_TRUE(update.reasons & kRoomUpdateDisplayName);
  EXPECT_TRUE(update.reasons & kRoomUpdateRecencyStamp);
  EXPECT_TRUE(update.reasons & kRoomUpdateLatestEvent);
  auto receipt = notices.try_receive();
  ASSERT_TRUE(receipt && receipt->index() == 0);
  EXPECT_EQ(std::get<0>(*receipt).reasons, static_cast<std::uint32_t>(kRoomUpdateReadReceipt));

  auto timeline = cache.try_receive();
  ASSERT_TRUE(timeline && timeline->index() == 0);
  EXPECT_EQ(std::get<0>(*timeline).new_timeline_events, 1u);
  EXPECT_TRUE(std::get<0>(*timeline).limited);

  EXPECT_EQ(ignored.borrow(), (std::vector<std::string>{"@a:hs", "@z:hs"}));
  EXPECT_EQ(base.ignored_users(), (std::vector<std::string>{"@a:hs", "@z:hs"}));

  // An unchanged name and stamp is no notice.
  base.process_response(parse({{"pos", "2"}, {"rooms", {{"!r:hs", {{"name", "A"}, {"bump_stamp", 5}}}}}}), false, kMe);
  EXPECT_FALSE(notices.try_receive().has_value());
}

TEST(SyncBaseClientTest, LeavingAndInvitesChangeTheJoinedRooms) {
  BaseClient base;
  base.process_response(parse({{"pos", "1"},
                               {"rooms", {{"!a:hs", {{"required_state", json::array({member(kMe, "join")})}}},
                                          {"!b:hs", {{"invite_state", json::array({member(kMe, "invite")})}}}}}}),
                        false, kMe);
  ASSERT_EQ(base.joined_rooms().size(), 1u);
  EXPECT_EQ(base.get_room("!b:hs")->state(), RoomState::Invited);
  base.process_response(parse({{"pos", "2"}, {"rooms", {{"!a:hs", {{"timeline", json::array({member(kMe, "leave", "join")})}}}}}}),
                        false, kMe);
  EXPECT_TRUE(base.joined_rooms().empty());
  EXPECT_EQ(base.get_room("!a:hs")->state(), RoomState::Left);
}

TEST(SyncBaseClientTest, ASlowReceiverIsToldHowMuchItMissed) {
  Broadcast<int> broadcast(2);
  auto slow = broadcast.subscribe();
  for (int i = 0; i < 5; ++i) broadcast.send(i);
  auto lag = slow.try_receive();
  ASSERT_TRUE(lag && lag->index() == 1);
  EXPECT_EQ(std::get<1>(*lag).missed, 3u);
  // The receiver goes on with the newest values it still holds, then new ones.
  for (int expected : {3, 4, 7}) {
    if (expected == 7) broadcast.send(7);
    auto next = slow.try_receive();
    ASSERT_TRUE(next && next->index() == 0);
    EXPECT_EQ(std::get<0>(*next), expected);
  }
  broadcast.close();
  EXPECT_FALSE(slow.try_receive().has_value());
}

TEST(SyncBaseClientTest, VerificationRequestsAreReadOnlyWhenComplete) {
  struct Case {
    const char* name;
    json content;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"complete", {{"transaction_id", "t1"}, {"from_device", "D"}, {"methods", {"m.sas.v1"}}}, true},
      {"no transaction", {{"from_device", "D"}}, false},
      {"no device", {{"transaction_id", "t1"}}, false},
  };
  for (const auto& c : cases) {
    ToDeviceEvent e{kVerificationRequestType, "@me:hs", c.content, json::object(), std::nullopt};
    auto request = read_to_device_verification_request(e);
    EXPECT_EQ(request.has_value(), c.expected) << c.name;
    if (request) {
      EXPECT_EQ(request->flow_id, "t1");
      EXPECT_EQ(request->methods, std::vector<std::string>{"m.sas.v1"});
    }
  }
  // In-room: only when addressed to us, and not our own.
  RoomTimelineEvent mine;
  mine.type = "m.room.message";
  mine.event_id = "$e";
  mine.sender = kMe;
  mine.content = {{"msgtype", kVerificationRequestType}, {"to", "@bob:hs"}, {"from_device", "D"}};
  EXPECT_FALSE(read_room_verification_request(mine, kMe).has_value());
  mine.sender = "@bob:hs";
  mine.content["to"] = kMe;
  EXPECT_TRUE(read_room_verification_request(mine, kMe).has_value());
}

}  // namespace
}  // namespace matrix
