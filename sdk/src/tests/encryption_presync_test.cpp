#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/encryption_presync.hpp"
#include "tests/sync_background_fixture.hpp"

namespace morvane_sdk_ffi::client {
namespace {

using namespace std::chrono_literals;
using matrix::testing::CannedResponse;
using matrix::testing::FaultServer;
using testing::eventually;
using testing::SignedInEngine;

constexpr const char* kSyncPath = "/_matrix/client/unstable/org.matrix.simplified_msc3575/sync";

TEST(EncryptionPresync, CarriesOnlyTheToDeviceAndEncryptionExtensions) {
  FaultServer server;
  server.on_sequence(kSyncPath, {CannedResponse::json(200, {{"pos", "1"}}),
                                 CannedResponse::slow(30s, CannedResponse::json(200, {{"pos", "2"}}))});
  SignedInEngine s(server.url());
  s.box->start_encryption_sync();
  s.box->start_encryption_sync();  // at most one pre-sync
  ASSERT_TRUE(eventually([&] { return server.hits(kSyncPath) >= 2; }));
  EXPECT_TRUE(s.engine().encryption_presync_running());

  for (const auto& request : server.requests(kSyncPath)) {
    const auto body = nlohmann::json::parse(request.body);
    EXPECT_EQ(body.value("conn_id", ""), "encryption");
    ASSERT_TRUE(body.contains("extensions"));
    std::vector<std::string> names;
    for (const auto& [name, config] : body["extensions"].items()) {
      names.push_back(name);
      EXPECT_EQ(config.value("enabled", false), true) << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"e2ee", "to_device"}));
    EXPECT_TRUE(body.value("lists", nlohmann::json::object()).empty());
    EXPECT_TRUE(body.value("room_subscriptions", nlohmann::json::object()).empty());
  }

  // The stop ends the long poll in flight rather than waiting it out.
  const auto before = std::chrono::steady_clock::now();
  s.engine().stop_encryption_sync();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  EXPECT_FALSE(s.engine().encryption_presync_running());
  const auto hits = server.hits(kSyncPath);
  s.engine().stop_encryption_sync();  // nothing left to stop
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.hits(kSyncPath), hits);
}

TEST(EncryptionPresync, AStreamErrorIsRetried) {
  FaultServer server;
  server.on_sequence(kSyncPath, {CannedResponse::matrix_error(400, "M_BAD_JSON", "no"),
                                 CannedResponse::slow(30s, CannedResponse::json(200, {{"pos", "2"}}))});
  SignedInEngine s(server.url());
  s.box->start_encryption_sync();
  ASSERT_TRUE(eventually([&] { return server.hits(kSyncPath) >= 2; }));
  const auto times = server.hit_times(kSyncPath);
  EXPECT_GE(times[1] - times[0], 2s);
  s.engine().stop_encryption_sync();
  EXPECT_FALSE(s.engine().encryption_presync_running());
}

TEST(EncryptionPresync, NeedsAnAttachedCallbackObject) {
  FaultServer server;
  auto box = morvane_ffi::client_create("warn", "");
  box->start_encryption_sync();  // no session
  auto& engine = static_cast<ClientFfi&>(*box);
  EXPECT_FALSE(engine.encryption_presync_running());

  matrix::ClientBuilder builder;
  builder.server_name_or_homeserver_url(server.url()).http_client(engine.http_client());
  auto client = engine.runtime().block_on(builder.build());
  ASSERT_TRUE(client.ok());
  (*client)->api().set_session(matrix::Session{server.url(), "@alice:hs.example", "DEV", "syt_x", "syr_x"});
  engine.install_client(*client);
  box->start_encryption_sync();  // no callback object yet
  EXPECT_FALSE(engine.encryption_presync_running());
  EXPECT_EQ(server.hits(kSyncPath), 0u);
  EXPECT_EQ((*client)->event_handlers().size(), 0u);
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
