#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/null_event_handler.hpp"
#include "client/client_ffi.hpp"
#include "client/sync_start.hpp"
#include "matrix/client/client.hpp"
#include "matrix/client/store_config.hpp"
#include "matrix/crypto/encryption_sync.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/sync/sync_service.hpp"
#include "matrix/testing/temp_dir.hpp"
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

// What reached the engine's notification path.
struct Shown {
  std::string room_id;
  std::string sender;
  std::string body;
  friend bool operator==(const Shown&, const Shown&) = default;
};

// The second user: a library client with its own sealed stores and sync, so
// its device keys are published and it can share room keys.
struct Sender {
  explicit Sender(matrix::Runtime& runtime) : rt(runtime) {}
  ~Sender() {
    if (sync) static_cast<void>(rt.block_on(sync->stop()));
  }

  matrix::Runtime& rt;
  matrix::testing::TempDir folder{"morvane-encrypted-notification"};
  std::shared_ptr<matrix::Client> client;
  std::shared_ptr<matrix::SyncService> sync;
};

TEST(EncryptedNotificationHomeserver, ASecondUsersMessageInAnEncryptedRoomReachesTheNotificationPath) {
  MORVANE_REQUIRE_HOMESERVER(url);
  matrix::Runtime rt;
  auto http = std::make_shared<matrix::http::HttpClient>(rt.executor());

  Sender bob(rt);
  std::array<std::uint8_t, 32> key{};
  std::random_device random;
  for (auto& b : key) b = static_cast<std::uint8_t>(random() & 0xff);
  auto stores = matrix::StoreConfig::open(bob.folder.path(), key);
  ASSERT_TRUE(stores.ok()) << stores.error().describe();
  matrix::ClientBuilder builder;
  builder.server_name_or_homeserver_url(url).http_client(http).stores(std::move(stores).value());
  auto built = rt.block_on(builder.build());
  ASSERT_TRUE(built.ok()) << built.error().describe();
  bob.client = *built;
  const auto bob_name = matrix::testing::unique_name("sender");
  auto registered = rt.block_on(bob.client->api().register_user(bob_name, "pw-" + bob_name, "registration"));
  ASSERT_TRUE(registered.ok()) << registered.error().describe();
  ASSERT_TRUE(bob.client->restore_session(*registered).ok());
  matrix::SyncServiceOptions options;
  options.offline_mode = true;
  options.poll_timeout = 2s;
  auto service = matrix::SyncService::build(bob.client, options);
  ASSERT_TRUE(service.ok());
  bob.sync = *service;
  ASSERT_TRUE(rt.block_on(bob.sync->start()).ok());

  const auto alice_name = matrix::testing::unique_name("notified");
  const auto alice_password = "pw-" + alice_name;
  ASSERT_NO_FATAL_FAILURE(register_account(rt, http, url, alice_name, alice_password));
  // Outlives the engine, which reports to it until its teardown ends.
  morvane::testing::NullEventHandler callbacks;
  morvane_ffi::ClientFfiBox box;
  ASSERT_NO_FATAL_FAILURE(sign_in_engine(box, url, "hs-notify", alice_name, alice_password));
  auto& engine = engine_of(box);
  const auto alice_id = box->user_id();

  matrix::CreateRoomOptions room_options;
  room_options.preset = matrix::RoomPreset::PrivateChat;
  room_options.invite = {alice_id};
  room_options.initial_state = nlohmann::json::array(
      {{{"type", "m.room.encryption"}, {"state_key", ""}, {"content", {{"algorithm", "m.megolm.v1.aes-sha2"}}}}});
  auto room = rt.block_on(bob.client->api().create_room(room_options));
  ASSERT_TRUE(room.ok()) << room.error().describe();
  auto joined = engine.runtime().block_on(engine.client()->api().join(*room));
  ASSERT_TRUE(joined.ok()) << joined.error().full_text();

  std::mutex mutex;
  std::vector<Shown> shown;
  engine.sync_slots()->notification_emitter = [&](const sync::NotificationContent& n,
                                                  const std::shared_ptr<SendHandler>&) {
    std::lock_guard lock(mutex);
    shown.push_back({n.room_id, n.sender, n.body});
  };
  box->start_sync(std::make_unique<morvane_ffi::EventHandlerBridge>(
      std::make_shared<morvane_ffi::HandlerSlot>(&callbacks)));
  // Our device's keys must be published before bob shares the room key.
  ASSERT_TRUE(within(30s, [&] {
    auto encryption = engine.client()->encryption();
    return encryption && encryption->with_machine([](const matrix::crypto::OlmMachine& m) {
             return m.uploaded_one_time_key_count();
           }) > 0;
  }));

  auto encryption = bob.client->encryption();
  ASSERT_TRUE(encryption);
  const std::vector<std::string> members = {alice_id, registered->user_id};
  auto prepared = rt.block_on(encryption->prepare_room_for_sending(*room, members, matrix::crypto::RoomKeySettings{}));
  ASSERT_TRUE(prepared.ok()) << prepared.error().describe();
  const nlohmann::json content = {{"msgtype", "m.text"}, {"body", "a secret for alice"}};
  auto sent = rt.block_on(
      encryption->send_encrypted(*room, "m.room.message", content, bob.client->api().new_txn_id()));
  ASSERT_TRUE(sent.ok()) << sent.error().describe();

  const Shown expected{*room, registered->user_id, "a secret for alice"};
  EXPECT_TRUE(within(30s, [&] {
    std::lock_guard lock(mutex);
    return std::find(shown.begin(), shown.end(), expected) != shown.end();
  }));

  box.reset();
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
