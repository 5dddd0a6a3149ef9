#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <thread>

#include "client/app_cache_db.hpp"
#include "client/client_ffi.hpp"
#include "client/presence_poll.hpp"
#include "matrix/api/api_client.hpp"
#include "matrix/api/url.hpp"
#include "matrix/testing/test_homeserver.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "tests/sync_background_fixture.hpp"

using namespace std::chrono_literals;

namespace morvane_sdk_ffi::client {
namespace {

// An incoming request from another device of the same user, seen by the
// encryption pre-sync of a freshly signed-in device.
TEST(SyncBackgroundHomeserver, ARequestFromAnotherOwnDeviceIsReportedOnce) {
  MORVANE_REQUIRE_HOMESERVER(url);
  matrix::Runtime rt;
  auto http = std::make_shared<matrix::http::HttpClient>(rt.executor());
  const auto localpart = matrix::testing::unique_name("verify");
  const auto password = "pw-" + matrix::testing::unique_name("secret");
  matrix::ApiClient other(http, url);
  auto registered = rt.block_on(other.register_user(localpart, password, "other device"));
  ASSERT_TRUE(registered.ok()) << registered.error().full_text();
  const auto user_id = registered->user_id;
  const auto other_device = registered->device_id;

  testing::ReportRecorder recorder;
  auto box = morvane_ffi::client_create("warn", "");
  box->set_data_dir((std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "hs-accounts" / localpart).string());
  auto signed_in = box->login_password(url, localpart, password);
  ASSERT_TRUE(signed_in.ok) << signed_in.message;
  auto slot = std::make_shared<morvane_ffi::HandlerSlot>(&recorder);
  box->attach_event_handler(std::make_unique<morvane_ffi::EventHandlerBridge>(slot));
  box->start_encryption_sync();
  auto& engine = static_cast<ClientFfi&>(*box);
  ASSERT_TRUE(engine.encryption_presync_running());

  const std::string flow_id = "flow-" + matrix::testing::unique_name("txn");
  nlohmann::json request = {{"from_device", other_device},
                            {"methods", {"m.sas.v1"}},
                            {"transaction_id", flow_id},
                            {"timestamp", std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count()}};
  nlohmann::json body = {{"messages", {{user_id, {{box->device_id(), request}}}}}};
  auto sent = rt.block_on(other.request_json(
      "PUT", matrix::make_path({"_matrix", "client", "v3", "sendToDevice", "m.key.verification.request", flow_id}),
      {}, body));
  ASSERT_TRUE(sent.ok()) << sent.error().full_text();

  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (recorder.requests().empty() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(20ms);
  // Long enough for a second report, were one coming.
  std::this_thread::sleep_for(4s);
  const std::vector<testing::ReportRecorder::Request> expected = {{flow_id, user_id, other_device, true}};
  EXPECT_EQ(recorder.requests(), expected);

  engine.stop_encryption_sync();
  EXPECT_FALSE(engine.encryption_presync_running());
  slot->detach();
}

// The homeserver refuses the presence of a user we share no room with; the
// refusal lands in the engine's sealed store.
TEST(SyncBackgroundHomeserver, APresenceRefusalIsStored) {
  MORVANE_REQUIRE_HOMESERVER(url);
  matrix::Runtime rt;
  auto http = std::make_shared<matrix::http::HttpClient>(rt.executor());
  matrix::ApiClient stranger(http, url);
  auto other = rt.block_on(stranger.register_user(matrix::testing::unique_name("stranger"), "pw-stranger-x"));
  ASSERT_TRUE(other.ok()) << other.error().full_text();
  matrix::ApiClient self(http, url);
  const auto localpart = matrix::testing::unique_name("poller");
  ASSERT_TRUE(rt.block_on(self.register_user(localpart, "pw-poller-x")).ok());

  const auto folder = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "hs-accounts" / localpart;
  auto box = morvane_ffi::client_create("warn", "");
  box->set_data_dir(folder.string());
  auto signed_in = box->login_password(url, localpart, "pw-poller-x");
  ASSERT_TRUE(signed_in.ok) << signed_in.message;
  auto& engine = static_cast<ClientFfi&>(*box);
  engine.open_app_cache_store();
  {
    std::unique_lock lock(engine.dm_counterparts()->mutex);
    engine.dm_counterparts()->users = {other->user_id};
  }
  auto pass = engine.runtime().block_on(sync::poll_presence_once(
      engine.client(), nullptr, engine.dm_counterparts(), engine.presence_forbidden(), engine.app_cache_db()));
  ASSERT_TRUE(pass.ok());
  EXPECT_TRUE(engine.presence_forbidden()->users.contains(other->user_id));

  engine.close_app_cache_store();
  auto key = box->store_key();
  ASSERT_EQ(key.size(), 32u);
  std::array<std::uint8_t, 32> k{};
  std::copy(key.begin(), key.end(), k.begin());
  auto db = backfill::open_app_cache_db(folder, k);
  ASSERT_TRUE(db);
  EXPECT_EQ(backfill::load_presence_forbidden_conn(*db), std::vector<std::string>{other->user_id});
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
