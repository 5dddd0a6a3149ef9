#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/null_event_handler.hpp"
#include "client/bot_commands/refresh_job.hpp"
#include "client/bot_commands/room_refresh.hpp"
#include "client/client_ffi.hpp"
#include "matrix/runtime/channel.hpp"
#include "matrix/runtime/watch.hpp"
#include "matrix/sync/sliding_sync_types.hpp"
#include "matrix/testing/eventually.hpp"
#include "matrix/testing/fault_server.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"
#include "sync_background_fixture.hpp"

namespace morvane_sdk_ffi::client::bot_commands {
namespace {

using namespace std::chrono_literals;
using matrix::testing::CannedResponse;
using matrix::testing::eventually;
using matrix::testing::FaultServer;
using nlohmann::json;
using client::testing::SignedInEngine;

class UpdateRecorder : public morvane::testing::NullEventHandler {
 public:
  void on_bot_commands_updated(const std::string& room_id) override {
    std::lock_guard lock(mutex_);
    rooms_.push_back(room_id);
  }
  std::vector<std::string> rooms() {
    std::lock_guard lock(mutex_);
    return rooms_;
  }
  std::shared_ptr<SendHandler> holder() {
    slot_ = std::make_shared<morvane_ffi::HandlerSlot>(this);
    return std::make_shared<SendHandler>(std::make_unique<morvane_ffi::EventHandlerBridge>(slot_));
  }
  ~UpdateRecorder() override {
    if (slot_) slot_->detach();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> rooms_;
  std::shared_ptr<morvane_ffi::HandlerSlot> slot_;
};

std::string state_path(const std::string& room) { return "/_matrix/client/v3/rooms/" + room + "/state"; }
std::string members_path(const std::string& room) { return "/_matrix/client/v3/rooms/" + room + "/joined_members"; }

json member(const std::string& user, const std::string& membership, std::optional<std::string> previous,
            const std::string& id) {
  json event = {{"type", "m.room.member"},
                {"state_key", user},
                {"sender", user},
                {"event_id", id},
                {"content", {{"membership", membership}}}};
  if (previous) event["unsigned"] = {{"prev_content", {{"membership", *previous}}}};
  return event;
}

json description(const std::string& type, const std::string& sender, const std::string& command) {
  return {{"type", type},
          {"state_key", command},
          {"sender", sender},
          {"event_id", "$d-" + command},
          {"content", {{"command", command}}}};
}

// Hands state events to the client's handlers as one sync answer would.
void sync_state(matrix::Client& client, const std::string& room, std::vector<json> events) {
  matrix::SlidingSyncResponse answer;
  answer.pos = "1";
  answer.rooms[room].required_state = std::move(events);
  client.base().process_response(answer, false, "@alice:hs.example");
}

TEST(BotCommandHandlers, QueueDescriptionRoomsAndMembershipChangesOfCachedBots) {
  FaultServer server;
  SignedInEngine e(server.url());
  ASSERT_TRUE(e.client);
  auto cache = std::make_shared<BotCommandCache>();
  {
    ::morvane_sdk_ffi::bot_commands::CommandDescription roll;
    roll.command = "roll";
    roll.sender = "@bot:x";
    cache->rooms["!r:x"] = {roll};
  }
  matrix::Channel<std::string> queue;
  std::vector<matrix::ScopedEventHandler> handlers;
  for (auto& h : register_refresh_handlers(*e.client, queue, cache)) handlers.emplace_back(h);

  // Each step is one sync answer; what it queues is listed in order below.
  sync_state(*e.client, "!r:x", {member("@bot:x", "join", "invite", "$1")});       // queued
  sync_state(*e.client, "!r:x", {member("@bot:x", "join", "join", "$2")});         // same membership
  sync_state(*e.client, "!r:x", {member("@human:x", "leave", "join", "$3")});      // not a bot of the room
  sync_state(*e.client, "!other:x", {member("@bot:x", "leave", "join", "$4")});    // room without commands
  auto redacted = member("@bot:x", "leave", "join", "$5");
  redacted["unsigned"]["redacted_because"] = {{"type", "m.room.redaction"}};
  sync_state(*e.client, "!r:x", {redacted});                                       // redacted
  sync_state(*e.client, "!other:x", {description("m.bot.command_description", "@b:x", "a")});  // queued
  sync_state(*e.client, "!third:x",
             {description("org.matrix.msc4391.command_description", "@b:x", "b")});  // queued
  sync_state(*e.client, "!r:x", {member("@bot:x", "leave", std::nullopt, "$6")});  // queued: no previous

  ASSERT_TRUE(eventually([&] { return queue.size() >= 4; }));
  std::vector<std::string> queued;
  while (auto room = queue.try_receive()) queued.push_back(*room);
  EXPECT_EQ(queued, (std::vector<std::string>{"!r:x", "!other:x", "!third:x", "!r:x"}));

  // After the job closed the queue, events are dropped quietly.
  queue.close();
  sync_state(*e.client, "!other:x", {description("m.bot.command_description", "@b:x", "c")});
  EXPECT_EQ(queue.size(), 0u);
}

struct JobFixture {
  FaultServer server;
  UpdateRecorder recorder;
  std::unique_ptr<SignedInEngine> e;
  matrix::Watch<bool> stop{false};
  matrix::Channel<std::string> queue;
  std::shared_ptr<BotCommandCache> cache = std::make_shared<BotCommandCache>();
  std::shared_ptr<ActiveRooms> active_rooms = std::make_shared<ActiveRooms>();
  std::shared_ptr<room_list::RoomStateCache> state_cache = std::make_shared<room_list::RoomStateCache>();
  matrix::ScopedJob<void> job;

  void start() {
    e = std::make_unique<SignedInEngine>(server.url());
    RefreshJobInputs in{.stop = stop.subscribe(),
                        .ctx = e->engine().in_flight_ctx(),
                        .holder = recorder.holder(),
                        .queue = queue,
                        .cache = cache,
                        .active_rooms = active_rooms,
                        .state_cache = state_cache,
                        .client = e->client,
                        .delay = 50ms};
    job = matrix::ScopedJob<void>(e->engine().runtime().spawn(run_refresh_job(std::move(in))));
  }
  ~JobFixture() {
    job = {};
    e.reset();
  }
};

TEST(BotCommandRefreshJob, RefreshesOnlyCachedOrRecentlyActiveRooms) {
  JobFixture f;
  const json hot_state = json::array({member("@bot:x", "join", std::nullopt, "$j"),
                                      description("m.bot.command_description", "@bot:x", "roll")});
  f.server.on(state_path("!hot:x"), CannedResponse::json(200, hot_state));
  f.server.on(members_path("!hot:x"),
              CannedResponse::json(200, {{"joined", {{"@bot:x", {{"display_name", "Dice Bot"}}}}}}));
  f.server.on(state_path("!cold:x"), CannedResponse::json(200, json::array()));
  f.start();
  ASSERT_TRUE(f.e->client);
  sync_state(*f.e->client, "!hot:x", {member("@alice:hs.example", "join", std::nullopt, "$me")});
  {
    std::lock_guard lock(f.cache->mutex);
    f.cache->rooms["!hot:x"] = {};
  }

  // Neither cached nor recently active, not a room id, then a cached room.
  f.queue.send("!cold:x");
  f.queue.send("lobby");
  f.queue.send("!hot:x");
  ASSERT_TRUE(eventually([&] { return f.recorder.rooms() == std::vector<std::string>{"!hot:x"}; }));
  EXPECT_EQ(f.server.hits(state_path("!cold:x")), 0u);
  {
    std::lock_guard lock(f.cache->mutex);
    EXPECT_FALSE(f.cache->rooms.contains("!cold:x"));
    ASSERT_EQ(f.cache->rooms["!hot:x"].size(), 1u);
    EXPECT_EQ(f.cache->rooms["!hot:x"][0].command, "roll");
    EXPECT_EQ(f.cache->rooms["!hot:x"][0].sender_name, "Dice Bot");
  }

  // A burst for the cached room costs one refresh, with its state read again.
  for (int i = 0; i < 3; ++i) f.queue.send("!hot:x");
  ASSERT_TRUE(eventually([&] { return f.recorder.rooms().size() == 2; }));
  EXPECT_EQ(f.server.hits(state_path("!hot:x")), 2u);

  // A recently active room is refreshed; its failed-to-describe state leaves
  // an empty list.
  {
    std::lock_guard lock(f.active_rooms->mutex);
    f.active_rooms->rooms = {"!cold:x"};
  }
  f.queue.send("!cold:x");
  ASSERT_TRUE(eventually([&] { return f.recorder.rooms().size() == 3; }));
  EXPECT_EQ(f.recorder.rooms().back(), "!cold:x");
  EXPECT_EQ(f.server.hits(state_path("!cold:x")), 1u);
  EXPECT_EQ(f.server.hits(state_path("!hot:x")), 2u);
  {
    std::lock_guard lock(f.cache->mutex);
    EXPECT_TRUE(f.cache->rooms.contains("!cold:x"));
    EXPECT_TRUE(f.cache->rooms["!cold:x"].empty());
  }
  EXPECT_TRUE(eventually([&] { return f.e->engine().in_flight_count() == 0; }));

  // The stop signal ends the job, which closes its queue.
  f.stop.set(true);
  EXPECT_TRUE(eventually([&] { return f.job.handle().is_finished(); }));
  EXPECT_FALSE(f.queue.send("!hot:x"));
}

TEST(BotCommandRefreshJob, AFailedStateReadEmptiesTheListAndStillReports) {
  JobFixture f;
  f.server.on(state_path("!r:x"), CannedResponse::matrix_error(500, "M_UNKNOWN", "boom"));
  f.start();
  {
    std::lock_guard lock(f.cache->mutex);
    f.cache->rooms["!r:x"] = {::morvane_sdk_ffi::bot_commands::CommandDescription{}};
  }
  f.queue.send("!r:x");
  ASSERT_TRUE(eventually([&] { return f.recorder.rooms() == std::vector<std::string>{"!r:x"}; }));
  std::lock_guard lock(f.cache->mutex);
  EXPECT_TRUE(f.cache->rooms["!r:x"].empty());
}

TEST(BotCommandRefreshJob, AClosedQueueEndsTheJob) {
  JobFixture f;
  f.start();
  f.queue.close();
  EXPECT_TRUE(eventually([&] { return f.job.handle().is_finished(); }));
}

TEST(ListRoomBotCommands, AnswersFromTheCacheAfterTheActiveRoomRefresh) {
  FaultServer server;
  const json state = json::array(
      {description("m.bot.command_description", "@bot:x", "roll"),
       {{"type", "org.matrix.msc4391.command_description"},
        {"state_key", "Bad"},
        {"sender", "@bot:x"},
        {"event_id", "$bad"},
        {"content",
         {{"command", "Bad"},
          {"parameters",
           {{{"key", "where"}, {"optional", true}, {"schema", {{"schema_type", "object"}, {"type", "room_id"}}},
             {"description", {{"m.text", {{{"body", "a room"}}}}}}}}}}}}});
  server.on(state_path("!r:x"), CannedResponse::json(200, state));
  server.on(members_path("!r:x"), CannedResponse::json(200, {{"joined", {{"@bot:x", json::object()}}}}));
  SignedInEngine e(server.url());
  ASSERT_TRUE(e.client);
  sync_state(*e.client, "!r:x", {member("@alice:hs.example", "join", std::nullopt, "$me")});

  EXPECT_TRUE(e.box->list_room_bot_commands("!r:x").empty());
  EXPECT_TRUE(e.box->list_room_bot_commands("not a room").empty());
  e.box->set_active_room("!r:x");
  ASSERT_TRUE(eventually([&] { return e.box->list_room_bot_commands("!r:x").size() == 2; }));
  EXPECT_TRUE(eventually([&] { return e.box->in_flight_count() == 0; }));
  EXPECT_EQ(server.hits(state_path("!r:x")), 1u);

  const auto list = e.box->list_room_bot_commands("!r:x");
  EXPECT_EQ(list[0].command, "roll");
  EXPECT_TRUE(list[0].valid);
  // A member without a display name is named by its user id.
  EXPECT_EQ(list[0].sender_display_name, "@bot:x");
  EXPECT_EQ(list[1].command, "Bad");
  EXPECT_FALSE(list[1].valid);
  EXPECT_EQ(list[1].state_key, "Bad");
  EXPECT_EQ(list[1].room_id, "!r:x");
  ASSERT_EQ(list[1].parameters.size(), 1u);
  EXPECT_EQ(list[1].parameters[0],
            (morvane_ffi::CommandParameterFfi{"where", R"({"schema_type":"primitive","type":"room_id"})", "a room",
                                              true}));
}

TEST(RefreshRoomBotCommands, ATextThatIsNoRoomIdChangesNothing) {
  FaultServer server;
  UpdateRecorder recorder;
  SignedInEngine e(server.url());
  ASSERT_TRUE(e.client);
  auto cache = std::make_shared<BotCommandCache>();
  (void)e.engine().runtime().block_on(refresh_room_bot_commands("lobby", e.client,
                                                          std::make_shared<room_list::RoomStateCache>(), cache,
                                                          recorder.holder(), e.engine().in_flight_ctx()));
  EXPECT_TRUE(recorder.rooms().empty());
  EXPECT_TRUE(cache->rooms.empty());
  EXPECT_TRUE(server.all_requests().empty());
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::bot_commands
