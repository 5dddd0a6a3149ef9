#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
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

class UpdateRecorder : public morvane::testing::NullEventHandler {
 public:
  void on_bot_commands_updated(const std::string& room_id) override {
    std::lock_guard lock(mutex_);
    ++counts_[room_id];
  }
  int count(const std::string& room_id) {
    std::lock_guard lock(mutex_);
    return counts_[room_id];
  }

 private:
  std::mutex mutex_;
  std::map<std::string, int> counts_;
};

TEST(BotCommandsHomeserver, APublishedCommandIsListedWhileItsBotStaysJoined) {
  MORVANE_REQUIRE_HOMESERVER(url);
  matrix::Runtime rt;
  auto http = std::make_shared<matrix::http::HttpClient>(rt.executor());
  matrix::ApiClient bot(http, url);
  const auto bot_name = matrix::testing::unique_name("bot");
  auto bot_session = rt.block_on(bot.register_user(bot_name, "pw-" + bot_name, "bot device"));
  ASSERT_TRUE(bot_session.ok()) << bot_session.error().full_text();
  const auto bot_id = bot_session->user_id;
  auto named = rt.block_on(bot.request_json("PUT", matrix::make_path({"_matrix", "client", "v3", "profile", bot_id,
                                                                      "displayname"}),
                                            {}, nlohmann::json{{"displayname", "Dice Bot"}}));
  ASSERT_TRUE(named.ok()) << named.error().full_text();

  const auto alice_name = matrix::testing::unique_name("botuser");
  ASSERT_NO_FATAL_FAILURE(register_account(rt, http, url, alice_name, "pw-" + alice_name));
  UpdateRecorder recorder;
  morvane_ffi::ClientFfiBox box;
  ASSERT_NO_FATAL_FAILURE(sign_in_engine(box, url, "hs-bot-commands", alice_name, "pw-" + alice_name));
  auto& engine = engine_of(box);
  auto slot = std::make_shared<morvane_ffi::HandlerSlot>(&recorder);
  box->start_sync(std::make_unique<morvane_ffi::EventHandlerBridge>(slot));

  // A room shared with the bot.
  auto room = engine.runtime().block_on(engine.client()->api().create_room(matrix::CreateRoomOptions{}));
  ASSERT_TRUE(room.ok()) << room.error().full_text();
  auto invited = engine.runtime().block_on(engine.client()->api().invite(*room, bot_id));
  ASSERT_TRUE(invited.ok()) << invited.error().full_text();
  auto joined = rt.block_on(bot.join(*room));
  ASSERT_TRUE(joined.ok()) << joined.error().full_text();
  ASSERT_TRUE(within(30s, [&] { return engine.client()->get_room(*room) != nullptr; }, 50ms));
  // Room state takes a moderator.
  const auto alice_id = box->user_id();
  auto raised = engine.runtime().block_on(engine.client()->api().request_json(
      "PUT", matrix::make_path({"_matrix", "client", "v3", "rooms", *room, "state", "m.room.power_levels", ""}), {},
      nlohmann::json{{"users", {{alice_id, 100}, {bot_id, 50}}}}));
  ASSERT_TRUE(raised.ok()) << raised.error().full_text();

  // Opening the room gives it a (still empty) list.
  box->set_active_room(*room);
  ASSERT_TRUE(within(30s, [&] { return recorder.count(*room) >= 1; }, 50ms));
  EXPECT_TRUE(box->list_room_bot_commands(*room).empty());

  const nlohmann::json description = {
      {"command", "roll"},
      {"description", {{"m.text", {{{"body", "Rolls dice"}}}}}},
      {"parameters",
       {{{"key", "dice"}, {"schema", {{"schema_type", "primitive"}, {"type", "string"}}}, {"optional", true}}}}};
  auto published = rt.block_on(bot.request_json(
      "PUT", matrix::make_path({"_matrix", "client", "v3", "rooms", *room, "state", "m.bot.command_description", "roll"}),
      {}, description));
  ASSERT_TRUE(published.ok()) << published.error().full_text();

  ASSERT_TRUE(within(30s, [&] { return box->list_room_bot_commands(*room).size() == 1; }, 50ms));
  const auto listed = box->list_room_bot_commands(*room);
  EXPECT_EQ(listed[0].command, "roll");
  EXPECT_EQ(listed[0].sender, bot_id);
  EXPECT_EQ(listed[0].sender_display_name, "Dice Bot");
  EXPECT_EQ(listed[0].state_key, "roll");
  EXPECT_EQ(listed[0].description, "Rolls dice");
  EXPECT_TRUE(listed[0].valid);
  ASSERT_EQ(listed[0].parameters.size(), 1u);
  EXPECT_EQ(listed[0].parameters[0].schema_json, R"({"schema_type":"primitive","type":"string"})");
  const int reports_before_leave = recorder.count(*room);
  EXPECT_GE(reports_before_leave, 2);

  // The bot's leave alone brings a refresh that lists nothing for it.
  auto left = rt.block_on(bot.request_json(
      "POST", matrix::make_path({"_matrix", "client", "v3", "rooms", *room, "leave"}), {}, nlohmann::json::object()));
  ASSERT_TRUE(left.ok()) << left.error().full_text();
  EXPECT_TRUE(within(30s, [&] { return box->list_room_bot_commands(*room).empty(); }, 50ms));
  EXPECT_GT(recorder.count(*room), reports_before_leave);

  box->stop_sync();
  slot->detach();
  box.reset();
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
