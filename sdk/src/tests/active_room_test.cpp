#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/active_room.hpp"
#include "client/client_ffi.hpp"
#include "client/sync_room_subscriptions.hpp"
#include "matrix/testing/eventually.hpp"
#include "matrix/testing/fault_server.hpp"
#include "sync_background_fixture.hpp"

using namespace std::chrono_literals;

namespace morvane_sdk_ffi::client {
namespace {

using matrix::testing::CannedResponse;
using matrix::testing::eventually;
using matrix::testing::FaultServer;
using testing::SignedInEngine;

TEST(PushActiveRoom, MovesToTheFrontKeepsEightAndTellsNewFromKnown) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::string room;
    bool is_new;
    std::vector<std::string> after;
  };
  const std::vector<std::string> eight = {"!1:x", "!2:x", "!3:x", "!4:x", "!5:x", "!6:x", "!7:x", "!8:x"};
  const std::vector<Case> cases = {
      {"first room", {}, "!a:x", true, {"!a:x"}},
      {"empty text", {"!a:x"}, "", false, {"!a:x"}},
      {"already first", {"!a:x", "!b:x"}, "!a:x", false, {"!a:x", "!b:x"}},
      {"listed further back", {"!a:x", "!b:x", "!c:x"}, "!c:x", false, {"!c:x", "!a:x", "!b:x"}},
      {"a ninth room drops the oldest", eight, "!9:x", true,
       {"!9:x", "!1:x", "!2:x", "!3:x", "!4:x", "!5:x", "!6:x", "!7:x"}},
      {"not a room id is still a room text", {}, "lobby", true, {"lobby"}},
  };
  for (auto c : cases) {
    EXPECT_EQ(image_packs::push_active_room(c.before, c.room, image_packs::kMaxActiveRooms), c.is_new) << c.name;
    EXPECT_EQ(c.before, c.after) << c.name;
  }
}

TEST(RoomSubscriptionSet, OnlyAChangedSetOfRoomsIsHandedOver) {
  sync::RoomSubscriptionState state;
  using Open = sync::OpenTimelines;
  struct Step {
    const char* name;
    Open open;
    std::optional<std::vector<std::string>> handed_over;
  };
  const std::vector<Step> steps = {
      {"first room", Open{{"!a:x"}, {}}, std::vector<std::string>{"!a:x"}},
      {"a thread of an open room", Open{{"!a:x"}, {{"!a:x", "$root"}}}, std::nullopt},
      {"a second room", Open{{"!a:x", "!b:x"}, {{"!a:x", "$root"}}}, std::vector<std::string>{"!a:x", "!b:x"}},
      {"a thread alone keeps its room", Open{{"!b:x"}, {{"!a:x", "$root"}}}, std::nullopt},
      {"everything closed", Open{}, std::vector<std::string>{}},
      {"still closed", Open{}, std::nullopt},
  };
  for (const auto& s : steps)
    EXPECT_EQ(sync::take_changed_subscriptions(state, sync::subscription_set(s.open)), s.handed_over) << s.name;
  EXPECT_EQ(sync::with_hinted_room({"!a:x"}, "!b:x"), (std::vector<std::string>{"!a:x", "!b:x"}));
  EXPECT_EQ(sync::with_hinted_room({"!a:x"}, "!a:x"), (std::vector<std::string>{"!a:x"}));
}

std::string state_path(const std::string& room) { return "/_matrix/client/v3/rooms/" + room + "/state"; }

TEST(SetActiveRoom, OnlyARoomNotRecentlyActiveIsReadAfresh) {
  FaultServer server;
  for (const char* room : {"!a:x", "!b:x", "!c:x"}) server.on(state_path(room), CannedResponse::json(200, nlohmann::json::array()));
  SignedInEngine e(server.url());
  ASSERT_TRUE(e.client);
  auto& engine = e.engine();
  // Activating A, B, A refreshes A and B once each.
  for (const char* room : {"!a:x", "!b:x", "!a:x"}) e.box->set_active_room(room);
  EXPECT_TRUE(eventually([&] { return server.hits(state_path("!a:x")) == 1 && server.hits(state_path("!b:x")) == 1; }));
  EXPECT_EQ(engine.active_rooms(), (std::vector<std::string>{"!a:x", "!b:x"}));
  e.box->set_active_room("");
  EXPECT_EQ(engine.active_rooms().size(), 2u);

  // Eight other rooms push A out; activating it again reads it again.
  for (int i = 0; i < 8; ++i) e.box->set_active_room("!r" + std::to_string(i) + ":x");
  EXPECT_EQ(engine.active_rooms().size(), image_packs::kMaxActiveRooms);
  e.box->set_active_room("!a:x");
  EXPECT_TRUE(eventually([&] { return server.hits(state_path("!a:x")) == 2; }));
  EXPECT_TRUE(eventually([&] { return e.box->in_flight_count() == 0; }));
  EXPECT_EQ(server.hits(state_path("!b:x")), 1u);
  EXPECT_TRUE(engine.sync_slots()->image_pack_refresh->load());
}

TEST(HintPushRoom, NeedsARunningSyncAndARoomId) {
  FaultServer server;
  SignedInEngine e(server.url());
  ASSERT_TRUE(e.client);
  auto before = e.box->hint_push_room("!a:x");
  EXPECT_FALSE(before.ok);
  EXPECT_EQ(before.message, "sync not started");

  morvane::testing::NullEventHandler quiet;
  auto slot = std::make_shared<morvane_ffi::HandlerSlot>(&quiet);
  e.box->start_sync(std::make_unique<morvane_ffi::EventHandlerBridge>(slot));
  auto bad = e.box->hint_push_room("lobby");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.message.rfind("invalid room id: ", 0), 0u) << bad.message;

  auto& engine = e.engine();
  engine.sync_room_subscriptions(sync::OpenTimelines{{"!open:x"}, {}});
  auto service = engine.sync_service();
  ASSERT_TRUE(service);
  auto subscribed = [&] {
    std::vector<std::string> rooms;
    for (const auto& [room, sub] : service->room_list_service().connection().next_request().room_subscriptions)
      rooms.push_back(room);
    return rooms;
  };
  EXPECT_TRUE(eventually([&] { return subscribed() == std::vector<std::string>{"!open:x"}; }));
  auto hinted = e.box->hint_push_room("!push:x");
  EXPECT_TRUE(hinted.ok);
  EXPECT_EQ(hinted.message, "");
  EXPECT_TRUE(eventually([&] { return subscribed() == std::vector<std::string>{"!open:x", "!push:x"}; }));
  // The next change of open timelines forgets the hint.
  engine.sync_room_subscriptions(sync::OpenTimelines{{"!open:x", "!two:x"}, {}});
  EXPECT_TRUE(eventually([&] { return subscribed() == std::vector<std::string>{"!open:x", "!two:x"}; }));
  e.box->stop_sync();
  slot->detach();
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
