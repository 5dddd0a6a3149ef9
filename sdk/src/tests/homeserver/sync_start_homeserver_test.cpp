#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/null_event_handler.hpp"
#include "client/activity/registry.hpp"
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

class TypingRecorder : public morvane::testing::NullEventHandler {
 public:
  void on_sync_error(const std::string& code, const std::string& message, bool) override {
    std::lock_guard lock(mutex_);
    errors_.push_back(code + ": " + message);
  }
  void on_typing_changed(const std::string& room_id, const std::vector<std::string>& names) override {
    std::lock_guard lock(mutex_);
    typing_.emplace_back(room_id, names);
  }
  bool saw(const std::string& room_id, const std::vector<std::string>& names) {
    std::lock_guard lock(mutex_);
    for (const auto& [room, who] : typing_)
      if (room == room_id && who == names) return true;
    return false;
  }
  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::vector<std::string>>> typing_;
  std::vector<std::string> errors_;
};

TEST(SyncStartHomeserver, ASecondUserTypingReachesTheApplication) {
  MORVANE_REQUIRE_HOMESERVER(url);
  // The second user talks to the homeserver directly.
  matrix::Runtime rt;
  auto http = std::make_shared<matrix::http::HttpClient>(rt.executor());
  matrix::ApiClient bob(http, url);
  const auto bob_name = matrix::testing::unique_name("typist");
  auto bob_session = rt.block_on(bob.register_user(bob_name, "pw-" + bob_name, "registration"));
  ASSERT_TRUE(bob_session.ok()) << bob_session.error().full_text();

  const auto alice_name = matrix::testing::unique_name("reader");
  const auto alice_password = "pw-" + alice_name;
  ASSERT_NO_FATAL_FAILURE(register_account(rt, http, url, alice_name, alice_password));

  // Outlives the engine, which reports to it until its teardown ends.
  TypingRecorder recorder;
  morvane_ffi::ClientFfiBox box;
  ASSERT_NO_FATAL_FAILURE(sign_in_engine(box, url, "hs-sync", alice_name, alice_password));
  auto& engine = engine_of(box);
  const auto alice_id = box->user_id();

  matrix::CreateRoomOptions options;
  options.name = "typing";
  options.invite = {alice_id};
  auto room = rt.block_on(bob.create_room(options));
  ASSERT_TRUE(room.ok()) << room.error().full_text();
  auto joined = engine.runtime().block_on(engine.client()->api().join(*room));
  ASSERT_TRUE(joined.ok()) << joined.error().full_text();

  box->start_sync(std::make_unique<morvane_ffi::EventHandlerBridge>(
      std::make_shared<morvane_ffi::HandlerSlot>(&recorder)));

  // The registry is process-wide: an engine of an earlier test may have left
  // the supervisor's last detail in it, so its run must be under way too.
  auto running = [](const char* name) {
    for (auto& s : activity::snapshot())
      if (s.name == name && s.category == "Sync" && s.status == activity::kRunning) return true;
    return false;
  };
  auto supervisor = [] {
    for (auto& s : activity::snapshot())
      if (s.name == "sync-supervisor") return s;
    return activity::Snapshot{};
  };
  ASSERT_TRUE(within(30s, [&] { return running("sync-supervisor") && supervisor().message == "running"; }))
      << supervisor().message;
  for (const char* name : {"presence-poller", "ignore-list-call-refresh", "sync-supervisor"})
    EXPECT_TRUE(within(5s, [&] { return running(name); })) << name;

  const auto typing_path =
      matrix::make_path({"_matrix", "client", "v3", "rooms", *room, "typing", bob_session->user_id});
  const nlohmann::json typing = {{"typing", true}, {"timeout", 30000}};
  auto sent = rt.block_on(bob.request_json("PUT", typing_path, {}, typing));
  ASSERT_TRUE(sent.ok()) << sent.error().full_text();
  // Synapse names a new user by the localpart of the id.
  EXPECT_TRUE(within(30s, [&] { return recorder.saw(*room, {bob_name}); }));
  EXPECT_TRUE(recorder.errors().empty());

  box.reset();
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
