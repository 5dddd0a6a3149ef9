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

struct Shown {
  std::string room_id, room_name, sender_name, body;
  bool highlight = false;
};

class NotificationRecorder : public morvane::testing::NullEventHandler {
 public:
  void on_notification(const std::string& room_id, const std::string& room_name, const std::string& sender_name,
                       const std::string& body, bool highlight, const std::vector<std::uint8_t>&,
                       const std::vector<std::uint8_t>&, const std::string&) override {
    std::lock_guard lock(mutex_);
    shown_.push_back({room_id, room_name, sender_name, body, highlight});
  }
  std::vector<Shown> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  bool saw_body(const std::string& body) {
    std::lock_guard lock(mutex_);
    for (const auto& s : shown_)
      if (s.body == body) return true;
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<Shown> shown_;
};

TEST(NotificationHomeserver, AnotherUsersMessageNotifiesUntilTheRoomIsMuted) {
  MORVANE_REQUIRE_HOMESERVER(url);
  matrix::Runtime rt;
  auto http = std::make_shared<matrix::http::HttpClient>(rt.executor());
  matrix::ApiClient bob(http, url);
  const auto bob_name = matrix::testing::unique_name("notifier");
  auto bob_session = rt.block_on(bob.register_user(bob_name, "pw-" + bob_name, "registration"));
  ASSERT_TRUE(bob_session.ok()) << bob_session.error().full_text();
  const nlohmann::json display_name = {{"displayname", "Bobby Tables"}};
  auto named = rt.block_on(bob.request_json(
      "PUT", matrix::make_path({"_matrix", "client", "v3", "profile", bob_session->user_id, "displayname"}), {},
      display_name));
  ASSERT_TRUE(named.ok()) << named.error().full_text();

  const auto alice_name = matrix::testing::unique_name("notified");
  const auto alice_password = "pw-" + alice_name;
  ASSERT_NO_FATAL_FAILURE(register_account(rt, http, url, alice_name, alice_password));

  NotificationRecorder recorder;
  morvane_ffi::ClientFfiBox box;
  ASSERT_NO_FATAL_FAILURE(sign_in_engine(box, url, "hs-notify", alice_name, alice_password));
  auto& engine = engine_of(box);
  const auto alice_id = box->user_id();

  std::vector<std::string> rooms;
  for (const char* name : {"Quiet corner", "Busy corner"}) {
    matrix::CreateRoomOptions options;
    options.name = name;
    options.invite = {alice_id};
    auto room = rt.block_on(bob.create_room(options));
    ASSERT_TRUE(room.ok()) << room.error().full_text();
    auto joined = engine.runtime().block_on(engine.client()->api().join(*room));
    ASSERT_TRUE(joined.ok()) << joined.error().full_text();
    rooms.push_back(*room);
  }
  const std::string quiet = rooms[0];
  const std::string busy = rooms[1];

  box->start_sync(std::make_unique<morvane_ffi::EventHandlerBridge>(
      std::make_shared<morvane_ffi::HandlerSlot>(&recorder)));

  auto send = [&](const std::string& room, const std::string& body) {
    auto sent = rt.block_on(bob.send_text(room, body, bob.new_txn_id()));
    ASSERT_TRUE(sent.ok()) << sent.error().full_text();
  };
  send(quiet, "hello alice");
  ASSERT_TRUE(within(30s, [&] { return recorder.saw_body("hello alice"); }));
  auto shown = recorder.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].room_id, quiet);
  EXPECT_EQ(shown[0].room_name, "Quiet corner");
  EXPECT_EQ(shown[0].sender_name, "Bobby Tables");
  EXPECT_FALSE(shown[0].highlight);

  // Alice turns the room off: an override rule on the room id, as the
  // notification settings write it.
  matrix::ApiClient& alice = engine.client()->api();
  const nlohmann::json rule = {
      {"conditions", {{{"kind", "event_match"}, {"key", "room_id"}, {"pattern", quiet}}}},
      {"actions", nlohmann::json::array()}};
  auto muted = engine.runtime().block_on(alice.request_json(
      "PUT", matrix::make_path({"_matrix", "client", "v3", "pushrules", "global", "override", quiet}), {}, rule));
  ASSERT_TRUE(muted.ok()) << muted.error().full_text();
  // The rule takes effect once sync has brought it.
  ASSERT_TRUE(within(30s, [&] {
    auto rules = engine.client()->base().account_data("m.push_rules");
    return rules && rules->dump().find(quiet) != std::string::npos;
  }));

  send(quiet, "are you there?");
  send(busy, "over here");
  ASSERT_TRUE(within(30s, [&] { return recorder.saw_body("over here"); }));
  // Both messages came in one answer or the muted one first; its verdict
  // needs no network, so it would have been delivered by now.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(recorder.saw_body("are you there?"));
  EXPECT_EQ(recorder.shown().size(), 2u);

  box.reset();
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
