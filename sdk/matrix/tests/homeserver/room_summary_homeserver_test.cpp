#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "matrix/api/url.hpp"
#include "matrix/client/client.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/sync/sync_service.hpp"
#include "matrix/testing/eventually.hpp"
#include "matrix/testing/test_homeserver.hpp"

namespace matrix {
namespace {

using nlohmann::json;

template <class Pred>
bool eventually(Pred pred) {
  return testing::eventually(pred, std::chrono::seconds(30));
}

// Bob makes a named, encrypted room and invites Alice, whose summaries the
// tests read from her sync.
class RoomSummaryHomeserverTest : public ::testing::Test {
 protected:
  void set_up_room(const std::string& url) {
    auto built = rt.block_on(ClientBuilder().server_name_or_homeserver_url(url).http_client(http).build());
    ASSERT_TRUE(built.ok()) << built.error().describe();
    alice = *built;
    auto session = rt.block_on(alice->api().register_user(testing::unique_name("alice"), "alice-pw", "Morvane test"));
    ASSERT_TRUE(session.ok()) << session.error().describe();
    alice_id = session->user_id;
    bob = std::make_unique<ApiClient>(http, url);
    auto bob_session = rt.block_on(bob->register_user(testing::unique_name("bob"), "bob-pw", "Morvane test"));
    ASSERT_TRUE(bob_session.ok()) << bob_session.error().describe();
    bob_id = bob_session->user_id;

    CreateRoomOptions options;
    options.preset = RoomPreset::PrivateChat;
    options.name = "Summary room";
    options.topic = "What it is about";
    options.initial_state = json::array(
        {{{"type", "m.room.encryption"}, {"state_key", ""}, {"content", {{"algorithm", "m.megolm.v1.aes-sha2"}}}}});
    auto created = rt.block_on(bob->create_room(options));
    ASSERT_TRUE(created.ok()) << created.error().describe();
    room_id = *created;
    ASSERT_TRUE(rt.block_on(bob->invite(room_id, alice_id, "come along")).ok());

    SyncServiceOptions sync_options;
    sync_options.offline_mode = true;
    auto service = SyncService::build(alice, sync_options);
    ASSERT_TRUE(service.ok());
    sync = *service;
    ASSERT_TRUE(rt.block_on(sync->start()).ok());
  }

  void TearDown() override {
    if (sync) {
      EXPECT_TRUE(rt.block_on(sync->stop()).ok());
    }
  }

  RoomInfo info() {
    auto room = alice->get_room(room_id);
    return room ? room->info() : RoomInfo{};
  }

  Runtime rt;
  std::shared_ptr<http::HttpClient> http = std::make_shared<http::HttpClient>(rt.executor());
  std::shared_ptr<Client> alice;
  std::string alice_id;
  std::unique_ptr<ApiClient> bob;
  std::string bob_id;
  std::string room_id;
  std::shared_ptr<SyncService> sync;
};

TEST_F(RoomSummaryHomeserverTest, AnInviteCarriesItsInviterAndReason) {
  MORVANE_REQUIRE_HOMESERVER(url);
  set_up_room(url);
  ASSERT_TRUE(eventually([&] { return info().state == RoomState::Invited; })) << "the invite reaches Alice";

  const auto invite = info();
  ASSERT_TRUE(invite.own_membership);
  EXPECT_EQ(invite.own_membership->sender, bob_id);
  EXPECT_EQ(invite.own_membership->reason, "come along");
  EXPECT_EQ(invite.display_name.text, "Summary room");
  EXPECT_EQ(invite.latest_event.kind, LatestEventValue::Kind::RemoteInvite);
  EXPECT_EQ(alice->base().invited_rooms().size(), 1u);
  EXPECT_TRUE(alice->joined_rooms().empty());

  auto details = alice->get_room(room_id)->invite_details();
  ASSERT_TRUE(details.ok()) << details.error().describe();
  EXPECT_EQ(details->inviter_id, bob_id);
  EXPECT_EQ(details->own_member.event.content().value("reason", ""), "come along");
}

TEST_F(RoomSummaryHomeserverTest, NameTopicEncryptionAndUnreadReachTheSummary) {
  MORVANE_REQUIRE_HOMESERVER(url);
  set_up_room(url);
  ASSERT_TRUE(eventually([&] { return info().state == RoomState::Invited; }));
  ASSERT_TRUE(rt.block_on(alice->api().join(room_id)).ok());
  ASSERT_TRUE(eventually([&] {
    const auto i = info();
    return i.state == RoomState::Joined && i.topic.has_value() && i.encryption != EncryptionState::Unknown;
  })) << "the joined room's state arrives";

  auto joined = info();
  EXPECT_EQ(joined.display_name, (RoomDisplayName{RoomDisplayName::Kind::Named, "Summary room"}));
  EXPECT_EQ(joined.topic, "What it is about");
  EXPECT_EQ(joined.encryption, EncryptionState::Encrypted);
  EXPECT_EQ(joined.join_rule, "invite");
  EXPECT_FALSE(joined.is_tombstoned());
  ASSERT_EQ(alice->joined_rooms().size(), 1u);

  auto sent = rt.block_on(bob->send_text(room_id, "first", bob->new_txn_id()));
  ASSERT_TRUE(sent.ok()) << sent.error().describe();
  ASSERT_TRUE(eventually([&] {
    const auto i = info();
    return i.latest_event.kind == LatestEventValue::Kind::Remote && i.latest_event.remote.value("event_id", "") == *sent;
  })) << "Bob's message becomes the latest event";
  EXPECT_EQ(info().unread.messages, 1u);

  const auto receipt_path = make_path({"_matrix", "client", "v3", "rooms", room_id, "receipt", "m.read", *sent});
  ASSERT_TRUE(rt.block_on(alice->api().request_json("POST", receipt_path, {}, json::object())).ok());
  EXPECT_TRUE(eventually([&] { return info().unread.messages == 0; })) << "our receipt reads it";

  const auto name_path = make_path({"_matrix", "client", "v3", "rooms", room_id, "state", "m.room.name", ""});
  ASSERT_TRUE(rt.block_on(bob->request_json("PUT", name_path, {}, json{{"name", "Renamed"}})).ok());
  EXPECT_TRUE(eventually([&] { return info().display_name.text == "Renamed"; }));
}

TEST_F(RoomSummaryHomeserverTest, AnUnnamedDirectInviteIsNamedAfterTheInviter) {
  MORVANE_REQUIRE_HOMESERVER(url);
  set_up_room(url);
  const auto profile_path = make_path({"_matrix", "client", "v3", "profile", bob_id, "displayname"});
  ASSERT_TRUE(rt.block_on(bob->request_json("PUT", profile_path, {}, json{{"displayname", "Bob Example"}})).ok());
  CreateRoomOptions options;
  options.preset = RoomPreset::TrustedPrivateChat;
  options.is_direct = true;
  options.invite = {alice_id};
  auto dm = rt.block_on(bob->create_room(options));
  ASSERT_TRUE(dm.ok()) << dm.error().describe();
  ASSERT_TRUE(eventually([&] {
    auto room = alice->get_room(*dm);
    return room && room->state() == RoomState::Invited;
  }));
  const auto invite = alice->get_room(*dm)->info();
  EXPECT_EQ(invite.display_name.text, "Bob Example");
  EXPECT_TRUE(invite.is_direct());
}

TEST_F(RoomSummaryHomeserverTest, ALeftRoomLeavesTheJoinedRooms) {
  MORVANE_REQUIRE_HOMESERVER(url);
  set_up_room(url);
  ASSERT_TRUE(eventually([&] { return info().state == RoomState::Invited; }));
  ASSERT_TRUE(rt.block_on(alice->api().join(room_id)).ok());
  ASSERT_TRUE(eventually([&] { return alice->joined_rooms().size() == 1; }));
  const auto leave_path = make_path({"_matrix", "client", "v3", "rooms", room_id, "leave"});
  ASSERT_TRUE(rt.block_on(alice->api().request_json("POST", leave_path, {}, json::object())).ok());
  EXPECT_TRUE(eventually([&] { return alice->joined_rooms().empty() && info().state == RoomState::Left; }));
}

TEST_F(RoomSummaryHomeserverTest, AKnockIsAKnockedRoomWithItsReason) {
  MORVANE_REQUIRE_HOMESERVER(url);
  set_up_room(url);
  // A second room of Bob's that takes knocks; Alice asks to join it.
  CreateRoomOptions options;
  options.preset = RoomPreset::PublicChat;
  options.name = "Knock room";
  options.initial_state = json::array({{{"type", "m.room.join_rules"}, {"state_key", ""}, {"content", {{"join_rule", "knock"}}}}});
  auto knock_room = rt.block_on(bob->create_room(options));
  ASSERT_TRUE(knock_room.ok()) << knock_room.error().describe();
  const auto knock_path = make_path({"_matrix", "client", "v3", "knock", *knock_room});
  auto knocked = rt.block_on(alice->api().request_json("POST", knock_path, {}, json{{"reason", "let me in"}}));
  ASSERT_TRUE(knocked.ok()) << knocked.error().describe();

  ASSERT_TRUE(eventually([&] {
    auto room = alice->get_room(*knock_room);
    return room && room->state() == RoomState::Knocked;
  })) << "the knock comes back through the sync";
  const auto knock = alice->get_room(*knock_room)->info();
  ASSERT_EQ(alice->base().knocked_rooms().size(), 1u);
  ASSERT_TRUE(knock.own_membership);
  EXPECT_EQ(knock.own_membership->membership, "knock");
  EXPECT_EQ(knock.own_membership->reason, "let me in");
  EXPECT_EQ(knock.display_name.text, "Knock room");
  EXPECT_TRUE(alice->joined_rooms().empty());
}

}  // namespace
}  // namespace matrix
