#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/null_event_handler.hpp"
#include "client/client_ffi.hpp"
#include "matrix/api/api_client.hpp"
#include "matrix/api/url.hpp"
#include "matrix/testing/test_homeserver.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"
#include "tests/homeserver/engine_test_support.hpp"

using namespace std::chrono_literals;

namespace morvane_sdk_ffi::client {
namespace {

using testing::engine_of;
using testing::register_account;
using testing::sign_in_engine;
using testing::within;

class ListRecorder : public morvane::testing::NullEventHandler {
 public:
  void on_rooms_updated(const std::vector<morvane::RoomInfo>& rooms) override {
    std::lock_guard lock(mutex_);
    rooms_ = rooms;
  }
  void on_invites_updated(const std::vector<morvane::InviteInfo>& invites) override {
    std::lock_guard lock(mutex_);
    invites_ = invites;
  }
  void on_my_knocks_updated(const std::vector<morvane::KnockedRoomInfo>& knocks) override {
    std::lock_guard lock(mutex_);
    knocks_ = knocks;
  }
  std::optional<morvane::RoomInfo> room(const std::string& id) {
    std::lock_guard lock(mutex_);
    for (const auto& r : rooms_)
      if (r.room_id == id) return r;
    return std::nullopt;
  }
  std::optional<morvane::InviteInfo> invite(const std::string& id) {
    std::lock_guard lock(mutex_);
    for (const auto& i : invites_)
      if (i.room_id == id) return i;
    return std::nullopt;
  }
  std::optional<morvane::KnockedRoomInfo> knock(const std::string& id) {
    std::lock_guard lock(mutex_);
    for (const auto& k : knocks_)
      if (k.room_id == id) return k;
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::vector<morvane::RoomInfo> rooms_;
  std::vector<morvane::InviteInfo> invites_;
  std::vector<morvane::KnockedRoomInfo> knocks_;
};

TEST(RoomListHomeserver, InviteJoinKnockAndLeaveReachTheLists) {
  MORVANE_REQUIRE_HOMESERVER(url);
  matrix::Runtime rt;
  auto http = std::make_shared<matrix::http::HttpClient>(rt.executor());
  matrix::ApiClient bob(http, url);
  const auto bob_name = matrix::testing::unique_name("inviter");
  auto bob_session = rt.block_on(bob.register_user(bob_name, "pw-" + bob_name, "registration"));
  ASSERT_TRUE(bob_session.ok()) << bob_session.error().full_text();
  const auto alice_name = matrix::testing::unique_name("lister");
  ASSERT_NO_FATAL_FAILURE(register_account(rt, http, url, alice_name, "pw-" + alice_name));

  ListRecorder recorder;
  morvane_ffi::ClientFfiBox box;
  ASSERT_NO_FATAL_FAILURE(sign_in_engine(box, url, "hs-room-list", alice_name, "pw-" + alice_name));
  auto& engine = engine_of(box);
  const auto alice_id = box->user_id();
  box->start_sync(std::make_unique<morvane_ffi::EventHandlerBridge>(std::make_shared<morvane_ffi::HandlerSlot>(&recorder)));

  // An invitation with a reason, to a room whose name tries to reverse text.
  matrix::CreateRoomOptions options;
  options.name = "Evil\u202Eeman";
  auto room = rt.block_on(bob.create_room(options));
  ASSERT_TRUE(room.ok()) << room.error().full_text();
  auto invited = rt.block_on(bob.invite(*room, alice_id, std::string("come along")));
  ASSERT_TRUE(invited.ok()) << invited.error().full_text();
  ASSERT_TRUE(within(30s, [&] { return recorder.invite(*room).has_value(); }));
  auto invite = *recorder.invite(*room);
  EXPECT_EQ(invite.inviter_id, bob_session->user_id);
  EXPECT_EQ(invite.inviter_name, bob_name);
  EXPECT_EQ(invite.reason, "come along");
  EXPECT_EQ(invite.room_name, "Evileman");
  auto listed = box->list_invites();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].reason, "come along");

  // Joined: the room enters the list, its name without the override.
  auto joined = engine.runtime().block_on(engine.client()->api().join(*room));
  ASSERT_TRUE(joined.ok()) << joined.error().full_text();
  ASSERT_TRUE(within(30s, [&] { return recorder.room(*room).has_value(); }));
  EXPECT_EQ(recorder.room(*room)->display_name, "Evileman");
  EXPECT_TRUE(within(30s, [&] { return !recorder.invite(*room).has_value(); }));
  auto one = box->room_info_by_id(*room);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].display_name, "Evileman");

  // A knock on a room that asks for knocking.
  matrix::CreateRoomOptions knockable;
  knockable.name = "Door";
  knockable.initial_state = nlohmann::json::array(
      {{{"type", "m.room.join_rules"}, {"state_key", ""}, {"content", {{"join_rule", "knock"}}}}});
  auto door = rt.block_on(bob.create_room(knockable));
  ASSERT_TRUE(door.ok()) << door.error().full_text();
  const auto knock_path = matrix::make_path({"_matrix", "client", "v3", "knock", *door});
  auto knocked = engine.runtime().block_on(
      engine.client()->api().request_json("POST", knock_path, {}, nlohmann::json{{"reason", "let me in"}}));
  ASSERT_TRUE(knocked.ok()) << knocked.error().full_text();
  ASSERT_TRUE(within(30s, [&] { return recorder.knock(*door).has_value(); }));
  EXPECT_EQ(recorder.knock(*door)->reason, "let me in");
  EXPECT_EQ(box->list_my_knocks().size(), 1u);

  // Left: gone from the list and from the one-room query.
  const auto leave_path = matrix::make_path({"_matrix", "client", "v3", "rooms", *room, "leave"});
  auto left = engine.runtime().block_on(
      engine.client()->api().request_json("POST", leave_path, {}, nlohmann::json::object()));
  ASSERT_TRUE(left.ok()) << left.error().full_text();
  EXPECT_TRUE(within(30s, [&] { return !recorder.room(*room).has_value(); }));
  EXPECT_TRUE(box->room_info_by_id(*room).empty());

  box.reset();
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
