#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "matrix/base/room_display_name.hpp"
#include "room_summary_fixture.hpp"

namespace matrix::room_summary_test {
namespace {

using Kind = RoomDisplayName::Kind;

TEST(RoomDisplayNameTest, FollowsTheRoomNameRules) {
  const RoomHero alice{"@alice:hs", "Alice", std::nullopt};
  const RoomHero bob{"@bob:hs", "Bob", std::nullopt};
  const RoomHero carol{"@carol:hs", "Carol", std::nullopt};
  const RoomHero nameless{"@x:hs", std::nullopt, std::nullopt};
  const RoomHero other_alice{"@alice2:hs", "Alice", std::nullopt};
  struct Case {
    const char* name;
    RoomNameInputs in;
    Kind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"name wins", {"Lounge", "#alias:hs", {alice}, 2, 0}, Kind::Named, "Lounge"},
      {"empty name falls to alias", {"", "#alias:hs", {alice}, 2, 0}, Kind::Aliased, "#alias:hs"},
      {"one other", {std::nullopt, std::nullopt, {alice}, 2, 0}, Kind::Calculated, "Alice"},
      {"invited count too", {std::nullopt, std::nullopt, {alice, bob}, 2, 1}, Kind::Calculated, "Alice and Bob"},
      {"three", {std::nullopt, std::nullopt, {alice, bob, carol}, 4, 0}, Kind::Calculated, "Alice, Bob and Carol"},
      {"more members than heroes", {std::nullopt, std::nullopt, {alice, bob}, 6, 0}, Kind::Calculated,
       "Alice, Bob and 3 others"},
      {"one more", {std::nullopt, std::nullopt, {alice}, 3, 0}, Kind::Calculated, "Alice and 1 other"},
      {"no display name", {std::nullopt, std::nullopt, {nameless}, 2, 0}, Kind::Calculated, "@x:hs"},
      {"ambiguous names", {std::nullopt, std::nullopt, {alice, other_alice}, 3, 0}, Kind::Calculated,
       "Alice (@alice:hs) and Alice (@alice2:hs)"},
      {"alone", {std::nullopt, std::nullopt, {}, 1, 0}, Kind::Empty, "Empty Room"},
      {"alone, others left", {std::nullopt, std::nullopt, {alice, bob}, 1, 0}, Kind::EmptyWas,
       "Empty Room (was Alice and Bob)"},
      {"nobody counted", {std::nullopt, std::nullopt, {}, 0, 0}, Kind::Empty, "Empty Room"},
  };
  for (const auto& c : cases) {
    const auto name = compute_room_display_name(c.in);
    EXPECT_EQ(name.kind, c.kind) << c.name;
    EXPECT_EQ(name.text, c.text) << c.name;
  }
}

TEST(RoomSummaryTest, DisplayNameFollowsStateHeroesAndCounts) {
  SummaryFeed feed;
  feed.room({{"initial", true},
             {"heroes", json::array({{{"user_id", "@alice:hs"}, {"displayname", "Alice"}}, {{"user_id", kMe}}})},
             {"joined_count", 3},
             {"required_state", json::array({state("m.room.create", json::object()), member(kMe, "join")})}});
  EXPECT_EQ(feed.info().display_name.text, "Alice and 1 other") << "our own user is never a hero";
  EXPECT_EQ(feed.info().heroes.size(), 1u);

  feed.room({{"required_state", json::array({state("m.room.canonical_alias", {{"alias", "#lounge:hs"}})})}});
  EXPECT_EQ(feed.info().display_name, (RoomDisplayName{Kind::Aliased, "#lounge:hs"}));

  feed.room({{"required_state", json::array({state("m.room.name", {{"name", "Lounge"}})})}});
  EXPECT_EQ(feed.info().display_name, (RoomDisplayName{Kind::Named, "Lounge"}));

  // Removing the name (an empty name) brings the alias back.
  feed.room({{"timeline", json::array({state("m.room.name", {{"name", ""}})})}});
  EXPECT_EQ(feed.info().display_name.text, "#lounge:hs");
}

TEST(RoomSummaryTest, HeroesFallBackToTheMembersHeld) {
  SummaryFeed feed;
  // No heroes and no counts from the server: the lazily loaded members name it.
  feed.room({{"required_state", json::array({state("m.room.create", json::object()), member(kMe, "join"),
                                             member("@bob:hs", "join", "Bob"), member("@carol:hs", "leave", "Carol")})}});
  EXPECT_EQ(feed.info().display_name.text, "Bob");
  feed.room({{"timeline", json::array({member("@bob:hs", "leave", "Bob")})}});
  EXPECT_EQ(feed.info().display_name, (RoomDisplayName{Kind::EmptyWas, "Empty Room (was Bob and Carol)"}));
}

TEST(RoomSummaryTest, EncryptionStateIsKnownOnlyOnceTheStateArrived) {
  struct Case {
    const char* name;
    json data;
    EncryptionState expected;
  };
  const json encryption = state("m.room.encryption", {{"algorithm", "m.megolm.v1.aes-sha2"}});
  const std::vector<Case> cases = {
      {"state with encryption", {{"required_state", json::array({state("m.room.create", json::object()), encryption})}},
       EncryptionState::Encrypted},
      {"state without encryption", {{"required_state", json::array({state("m.room.create", json::object())})}},
       EncryptionState::NotEncrypted},
      {"no state yet", {{"timeline", json::array({text_message("$1", "@bob:hs")})}}, EncryptionState::Unknown},
      {"invite saying encrypted",
       {{"invite_state", json::array({stripped("m.room.encryption", {{"algorithm", "m.megolm.v1.aes-sha2"}}),
                                      stripped("m.room.member", {{"membership", "invite"}}, kMe)})}},
       EncryptionState::Encrypted},
      {"invite saying nothing", {{"invite_state", json::array({stripped("m.room.member", {{"membership", "invite"}}, kMe)})}},
       EncryptionState::Unknown},
  };
  for (const auto& c : cases) {
    SummaryFeed feed;
    feed.room(c.data);
    EXPECT_EQ(feed.info().encryption, c.expected) << c.name;
  }
}

TEST(RoomSummaryTest, StateFieldsReachTheSummary) {
  SummaryFeed feed;
  feed.sync({{kRoom,
              {{"initial", true},
               {"avatar", "mxc://hs/server"},
               {"required_state",
                json::array({state("m.room.create", {{"type", "m.space"}, {"predecessor", {{"room_id", "!old:hs"}, {"event_id", "$t"}}}}),
                             state("m.room.topic", {{"topic", "All about it"}}),
                             state("m.room.join_rules", {{"join_rule", "xyz.custom"}}),
                             state("m.room.history_visibility", {{"history_visibility", "joined"}}),
                             state("m.room.guest_access", {{"guest_access", "can_join"}}),
                             state("io.element.functional_members", {{"service_members", {"@bot:hs"}}}),
                             state("m.room.tombstone", {{"replacement_room", "!new:hs"}, {"body", "moved"}})})}}}},
            {{"account_data",
              {{"global", json::array({{{"type", "m.direct"}, {"content", {{"@bob:hs", {kRoom}}, {"@eve:hs", {"!x:hs"}}}}}})},
               {"rooms", {{kRoom, json::array({{{"type", "m.tag"}, {"content", {{"tags", {{"m.favourite", json::object()}}}}}}})}}}}}});
  const auto info = feed.info();
  EXPECT_EQ(info.topic, "All about it");
  EXPECT_EQ(info.avatar_url, "mxc://hs/server") << "the server's avatar while no m.room.avatar is held";
  EXPECT_TRUE(info.is_space);
  EXPECT_EQ(info.room_type, "m.space");
  ASSERT_TRUE(info.predecessor);
  EXPECT_EQ(info.predecessor->room_id, "!old:hs");
  EXPECT_EQ(info.predecessor->event_id, "$t");
  EXPECT_EQ(info.join_rule, "xyz.custom");
  EXPECT_EQ(info.history_visibility, "joined");
  EXPECT_EQ(info.guest_access, "can_join");
  EXPECT_EQ(info.service_members, std::vector<std::string>{"@bot:hs"});
  ASSERT_TRUE(info.tombstone);
  EXPECT_EQ(info.tombstone->successor_room_id, "!new:hs");
  EXPECT_EQ(info.tombstone->reason, "moved");
  EXPECT_EQ(info.direct_targets, std::vector<std::string>{"@bob:hs"});
  EXPECT_TRUE(info.is_direct());

  auto tags = feed.base.get_room(kRoom)->account_data("m.tag");
  ASSERT_TRUE(tags.ok());
  ASSERT_TRUE(tags->has_value());
  EXPECT_TRUE((**tags)["tags"].contains("m.favourite"));
  EXPECT_FALSE(feed.base.get_room(kRoom)->account_data("m.other")->has_value());

  // m.room.avatar wins over the server's field; m.direct no longer naming the room clears the targets.
  feed.sync({{kRoom, {{"required_state", json::array({state("m.room.avatar", {{"url", "mxc://hs/state"}})})}}}},
            {{"account_data", {{"global", json::array({{{"type", "m.direct"}, {"content", json::object()}}})}}}});
  EXPECT_EQ(feed.info().avatar_url, "mxc://hs/state");
  EXPECT_TRUE(feed.info().direct_targets.empty());
  EXPECT_FALSE(feed.info().is_direct());
}

TEST(RoomSummaryTest, TombstoneWithoutSuccessorAndTheRecordStays) {
  SummaryFeed feed;
  feed.room({{"required_state", json::array({state("m.room.create", json::object()), member(kMe, "join")})}});
  feed.room({{"timeline", json::array({state("m.room.tombstone", {{"body", "closed"}})})}});
  const auto info = feed.info();
  ASSERT_TRUE(info.is_tombstoned());
  EXPECT_EQ(info.tombstone->successor_room_id, "");
  EXPECT_EQ(info.tombstone->reason, "closed");
  ASSERT_EQ(feed.base.joined_rooms().size(), 1u) << "a tombstoned room keeps its record";
}

TEST(RoomSummaryTest, LeftRoomsLeaveTheJoinedRooms) {
  SummaryFeed feed;
  feed.sync({{"!a:hs", {{"required_state", json::array({member(kMe, "join")})}}},
             {"!b:hs", {{"required_state", json::array({member(kMe, "join")})}}}});
  ASSERT_EQ(feed.base.joined_rooms().size(), 2u);
  // One by our leave event, one by the server's membership field alone.
  feed.sync({{"!a:hs", {{"timeline", json::array({member(kMe, "leave")})}}}, {"!b:hs", {{"membership", "leave"}}}});
  EXPECT_TRUE(feed.base.joined_rooms().empty());
  EXPECT_EQ(feed.info("!a:hs").state, RoomState::Left);
  EXPECT_EQ(feed.info("!b:hs").state, RoomState::Left);
}

TEST(RoomSummaryTest, ARoomNamedOnlyByTypingIsInNoList) {
  SummaryFeed feed;
  feed.sync(json::object(), {{"typing", {{"rooms", {{"!t:hs", {{"type", "m.typing"}, {"content", {{"user_ids", {"@b:hs"}}}}}}}}}}});
  ASSERT_TRUE(feed.base.get_room("!t:hs"));
  EXPECT_FALSE(feed.base.get_room("!t:hs")->is_synced());
  EXPECT_TRUE(feed.base.joined_rooms().empty()) << "its state is not known yet";
  feed.sync({{"!t:hs", {{"required_state", json::array({member(kMe, "join")})}}}});
  EXPECT_EQ(feed.base.joined_rooms().size(), 1u);
}

TEST(RoomSummaryTest, InvitesCarryInviterReasonAndDirectFlag) {
  SummaryFeed feed;
  json own = stripped("m.room.member", {{"membership", "invite"}, {"reason", "join us"}, {"is_direct", true}}, kMe, "@alice:hs");
  feed.room({{"invite_state", json::array({stripped("m.room.member", {{"membership", "join"}, {"displayname", "Alice"}},
                                                    "@alice:hs", "@alice:hs"),
                                           own})}});
  const auto info = feed.info();
  EXPECT_EQ(info.state, RoomState::Invited);
  ASSERT_EQ(feed.base.invited_rooms().size(), 1u);
  EXPECT_TRUE(feed.base.joined_rooms().empty());
  ASSERT_TRUE(info.own_membership);
  EXPECT_EQ(info.own_membership->sender, "@alice:hs");
  EXPECT_EQ(info.own_membership->reason, "join us");
  EXPECT_EQ(info.own_membership->timestamp_ms, std::nullopt) << "stripped state carries no time";
  EXPECT_TRUE(info.is_direct());
  EXPECT_EQ(info.display_name.text, "Alice") << "named after the inviter, who is in the room";
  EXPECT_EQ(info.latest_event.kind, LatestEventValue::Kind::RemoteInvite);

  auto details = feed.base.get_room(kRoom)->invite_details();
  ASSERT_TRUE(details.ok()) << details.error().describe();
  EXPECT_EQ(details->inviter_id, "@alice:hs");
  ASSERT_TRUE(details->inviter);
  EXPECT_EQ(details->inviter->display_name, "Alice");
  EXPECT_EQ(details->own_member.event.form, StateEventForm::Stripped);

  // Joining ends the invite: the details are no longer there.
  feed.room({{"required_state", json::array({state("m.room.create", json::object()), member(kMe, "join")})}});
  EXPECT_EQ(feed.info().state, RoomState::Joined);
  EXPECT_FALSE(feed.base.get_room(kRoom)->invite_details().ok());
  EXPECT_FALSE(feed.info().is_direct()) << "no m.direct and no is_dm for the joined room";
}

TEST(RoomSummaryTest, KnocksAreToldApartFromInvites) {
  SummaryFeed feed;
  feed.room({{"invite_state", json::array({stripped("m.room.name", {{"name", "Club"}}),
                                           stripped("m.room.member", {{"membership", "knock"}, {"reason", "let me in"}}, kMe, kMe)})}});
  const auto info = feed.info();
  EXPECT_EQ(info.state, RoomState::Knocked);
  ASSERT_EQ(feed.base.knocked_rooms().size(), 1u);
  EXPECT_TRUE(feed.base.invited_rooms().empty());
  ASSERT_TRUE(info.own_membership);
  EXPECT_EQ(info.own_membership->reason, "let me in");
  EXPECT_EQ(info.display_name.text, "Club");
  EXPECT_FALSE(feed.base.get_room(kRoom)->invite_details().ok());
}

TEST(RoomSummaryTest, StateQueriesTellTheFormsApartAndAbsenceFromErrors) {
  SummaryFeed feed;
  json redacted = state("m.room.topic", json::object());
  redacted["unsigned"] = {{"redacted_because", {{"type", "m.room.redaction"}}}};
  feed.room({{"invite_state", json::array({stripped("m.room.name", {{"name", "Invited name"}}),
                                           stripped("m.room.member", {{"membership", "invite"}}, kMe)})},
             {"required_state", json::array({state("m.room.name", {{"name", "Full name"}}), redacted})}});
  auto room = feed.base.get_room(kRoom);
  auto name = room->get_state_event("m.room.name", "");
  ASSERT_TRUE(name.ok());
  ASSERT_TRUE(name->has_value());
  EXPECT_EQ((*name)->form, StateEventForm::Full) << "the synced state wins over the stripped one";
  EXPECT_EQ((*name)->content()["name"], "Full name");
  EXPECT_EQ((*name)->origin_server_ts(), 500);
  EXPECT_EQ((*room->get_state_event("m.room.topic", ""))->form, StateEventForm::Redacted);
  auto own = room->get_state_event("m.room.member", kMe);
  ASSERT_TRUE(own.ok() && own->has_value());
  EXPECT_EQ((*own)->form, StateEventForm::Stripped);
  EXPECT_EQ((*own)->origin_server_ts(), std::nullopt);
  auto missing = room->get_state_event("m.room.pinned_events", "");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  // A state stub without content removes the entry.
  feed.room({{"required_state", json::array({{{"type", "m.room.topic"}, {"state_key", ""}}})}});
  EXPECT_FALSE(room->get_state_event("m.room.topic", "")->has_value());

  auto direct = feed.base.get_account_data("m.direct");
  ASSERT_TRUE(direct.ok());
  EXPECT_FALSE(direct->has_value());
}

TEST(RoomSummaryTest, LatestEventTakesItsSixForms) {
  SummaryFeed feed;
  feed.room({{"required_state", json::array({state("m.room.create", json::object()), member(kMe, "join")})}});
  EXPECT_EQ(feed.info().latest_event.kind, LatestEventValue::Kind::None);

  feed.room({{"timeline", json::array({text_message("$1", "@bob:hs", "hello", 1111),
                                       event("m.reaction", "$2", "@bob:hs", {{"m.relates_to", {{"rel_type", "m.annotation"}, {"event_id", "$1"}, {"key", "x"}}}}),
                                       state("m.room.topic", {{"topic", "t"}})})}});
  auto latest = feed.info().latest_event;
  ASSERT_EQ(latest.kind, LatestEventValue::Kind::Remote);
  EXPECT_EQ(latest.remote["event_id"], "$1") << "reactions and state never stand as the latest event";
  EXPECT_EQ(latest.timestamp_ms(), 1111);

  // The send queue's echoes, newest first, in each of their states.
  LocalLatestEvent echo{"txn1", "m.room.message", {{"msgtype", "m.text"}, {"body", "mine"}}, LocalLatestEvent::SendState::Sending,
                        std::nullopt, 2222};
  feed.base.set_local_latest_event(kRoom, echo);
  latest = feed.info().latest_event;
  ASSERT_EQ(latest.kind, LatestEventValue::Kind::LocalIsSending);
  EXPECT_EQ(latest.local->content["body"], "mine");
  EXPECT_EQ(latest.timestamp_ms(), 2222);
  echo.send_state = LocalLatestEvent::SendState::CannotBeSent;
  feed.base.set_local_latest_event(kRoom, echo);
  EXPECT_EQ(feed.info().latest_event.kind, LatestEventValue::Kind::LocalCannotBeSent);
  echo.send_state = LocalLatestEvent::SendState::Sent;
  echo.event_id = "$mine";
  feed.base.set_local_latest_event(kRoom, echo);
  EXPECT_EQ(feed.info().latest_event.kind, LatestEventValue::Kind::LocalHasBeenSent);
  EXPECT_EQ(feed.info().latest_event.local->event_id, "$mine");

  // The server's copy (with our transaction id) replaces the echo.
  json mine = text_message("$mine", kMe, "mine", 3333);
  mine["unsigned"] = {{"transaction_id", "txn1"}};
  feed.room({{"timeline", json::array({mine})}});
  latest = feed.info().latest_event;
  ASSERT_EQ(latest.kind, LatestEventValue::Kind::Remote);
  EXPECT_EQ(latest.remote["event_id"], "$mine");

  // Redacting the latest event keeps it, redacted.
  feed.room({{"timeline", json::array({{{"type", "m.room.redaction"}, {"event_id", "$r"}, {"sender", kMe}, {"redacts", "$mine"},
                                        {"content", json::object()}}})}});
  latest = feed.info().latest_event;
  EXPECT_EQ(latest.remote["event_id"], "$mine");
  EXPECT_TRUE(latest.remote["unsigned"].contains("redacted_because"));
  EXPECT_TRUE(latest.remote["content"].empty());

  // An aborted echo leaves the remote event in place.
  feed.base.set_local_latest_event(kRoom, LocalLatestEvent{"txn2", "m.room.message", json::object(),
                                                           LocalLatestEvent::SendState::Sending, std::nullopt, 1});
  feed.base.remove_local_latest_event(kRoom, "txn2");
  EXPECT_EQ(feed.info().latest_event.kind, LatestEventValue::Kind::Remote);
}

TEST(RoomSummaryTest, DecryptedEventsStandAsTheLatestEvent) {
  SummaryFeed feed;
  // Stands in for the Olm machine: "$ok" decrypts, anything else does not.
  feed.base.set_room_event_decryptor([](const std::string& room_id, const json& raw) -> BaseClient::RoomEventDecryption {
    if (room_id != kRoom || raw.value("event_id", "") != "$ok")
      return crypto::DecryptionFailure{crypto::DecryptionFailureCause::MissingRoomKey, "S", "no key"};
    crypto::DecryptedRoomEvent plain;
    plain.event = raw;
    plain.event["type"] = "m.room.message";
    plain.event["content"] = {{"msgtype", "m.text"}, {"body", "secret"}, {"m.mentions", {{"user_ids", {kMe}}}}};
    return plain;
  });
  const json encrypted_ok = event("m.room.encrypted", "$ok", "@bob:hs", {{"algorithm", "m.megolm.v1.aes-sha2"}, {"ciphertext", "x"}});
  feed.room({{"required_state", json::array({state("m.room.create", json::object()), member(kMe, "join")})},
             {"timeline", json::array({encrypted_ok})}});
  auto latest = feed.info().latest_event;
  ASSERT_EQ(latest.kind, LatestEventValue::Kind::Remote);
  EXPECT_EQ(latest.remote["type"], "m.room.message");
  EXPECT_EQ(latest.remote["content"]["body"], "secret");
  EXPECT_EQ(feed.info().unread, (UnreadCounts{1, 1, 1})) << "the mention inside counts";

  // One that cannot be decrypted stays as it came.
  feed.room({{"timeline", json::array({event("m.room.encrypted", "$utd", "@bob:hs", {{"ciphertext", "y"}})})}});
  EXPECT_EQ(feed.info().latest_event.remote["type"], "m.room.encrypted");
  EXPECT_EQ(feed.info().unread.messages, 2u);
}

}  // namespace
}  // namespace matrix::room_summary_test
