#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/activity/registry.hpp"
#include "client/client_ffi.hpp"
#include "matrix/api/api_client.hpp"
#include "matrix/api/url.hpp"
#include "matrix/client/client.hpp"
#include "matrix/crypto/encryption_sync.hpp"
#include "matrix/sync/sync_service.hpp"
#include "matrix/testing/temp_dir.hpp"
#include "matrix/testing/eventually.hpp"
#include "matrix/testing/test_homeserver.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"
#include "../cross_signing_owner.hpp"
#include "../sync_watch_recorder.hpp"

using namespace std::chrono_literals;

namespace morvane_sdk_ffi::client {
namespace {

using matrix::testing::eventually;
using testing::WatchRecorder;

// A freshly registered user signed in on an engine object that syncs and
// reports to `recorder` (which must outlive the engine).
struct SyncingAccount {
  SyncingAccount(const std::string& url, WatchRecorder& recorder) {
    localpart = matrix::testing::unique_name("watched");
    password = "pw-" + localpart;
    {
      matrix::ApiClient registrar(http, url);
      auto s = rt.block_on(registrar.register_user(localpart, password, "registration"));
      if (!s.ok()) return;
    }
    box = morvane_ffi::client_create("warn", "");
    box->set_data_dir((std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "hs-watchers" / localpart).string());
    auto signed_in = box->login_password(url, localpart, password);
    if (!signed_in.ok) return;
    slot = std::make_shared<morvane_ffi::HandlerSlot>(&recorder);
    box->start_sync(std::make_unique<morvane_ffi::EventHandlerBridge>(slot));
    started = true;
  }
  ~SyncingAccount() {
    box.reset();
    if (slot) slot->detach();
  }
  ClientFfi& engine() { return static_cast<ClientFfi&>(*box); }
  bool syncing() {
    for (const auto& s : activity::snapshot())
      if (s.name == "sync-supervisor" && s.status == activity::kRunning && s.message == "running") return true;
    return false;
  }

  matrix::Runtime rt;
  std::shared_ptr<matrix::http::HttpClient> http = std::make_shared<matrix::http::HttpClient>(rt.executor());
  std::string localpart, password;
  std::shared_ptr<morvane_ffi::HandlerSlot> slot;
  morvane_ffi::ClientFfiBox box;
  bool started = false;
};

std::vector<std::string> with_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

TEST(SyncWatchersHomeserver, TheFirstReportsAfterAStartComeFromEachWatcherInItsOrder) {
  MORVANE_REQUIRE_HOMESERVER(url);
  WatchRecorder recorder;
  SyncingAccount account(url, recorder);
  ASSERT_TRUE(account.started);
  ASSERT_TRUE(eventually([&] { return recorder.count("room-list 3") == 1; }, 30s)) << ::testing::PrintToString(recorder.lines());
  ASSERT_TRUE(eventually([&] { return recorder.count_prefix("backup") >= 3; }));
  const auto lines = recorder.lines();

  // Backup watcher: the starting state twice; recovery watcher: progress
  // right before its state. Nothing has been imported yet.
  EXPECT_EQ(with_prefix(lines, "backup"), std::vector<std::string>(3, "backup 0 0 0"));
  EXPECT_EQ(with_prefix(lines, "recovery"), std::vector<std::string>{"recovery 0"});
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "recovery 0") {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(lines[i - 1], "backup 0 0 0");
    }
  }
  // Not verified, whether or not the first key query has told so yet.
  const auto verified = with_prefix(lines, "verified");
  ASSERT_FALSE(verified.empty());
  EXPECT_EQ(verified, std::vector<std::string>(verified.size(), "verified no"));
  EXPECT_LE(verified.size(), 2u);
  // The room list reports where it stands, then moves forward only.
  auto states = with_prefix(lines, "room-list");
  ASSERT_FALSE(states.empty());
  EXPECT_TRUE(std::is_sorted(states.begin(), states.end())) << ::testing::PrintToString(states);
  EXPECT_EQ(states.back(), "room-list 3");
  // The first profile is only remembered, and no identity changed.
  EXPECT_EQ(recorder.count_prefix("profile"), 0u);
  EXPECT_EQ(recorder.count_prefix("identities"), 0u);
  EXPECT_EQ(recorder.count_prefix("error"), 0u);
  for (const char* name : {"session-watcher", "own-profile-watcher", "recovery-state-watcher", "backup-state-watcher",
                           "imported-keys-watcher", "room-list-state-watcher", "verification-state-watcher",
                           "user-identity-watcher"}) {
    bool running = false;
    for (const auto& s : activity::snapshot())
      if (s.name == name && s.category == "Sync" && s.status == activity::kRunning) running = true;
    EXPECT_TRUE(running) << name;
  }
}

TEST(SyncWatchersHomeserver, DeletingTheDeviceEndsTheSessionWithSyncAuthError) {
  MORVANE_REQUIRE_HOMESERVER(url);
  WatchRecorder recorder;
  SyncingAccount account(url, recorder);
  ASSERT_TRUE(account.started);
  ASSERT_TRUE(eventually([&] { return account.syncing(); }, 30s));
  const auto device = account.box->device_id();

  // Another device of the same user deletes this one (interactive auth with
  // the password, as a user does from a device list).
  matrix::ApiClient other(account.http, url);
  ASSERT_TRUE(account.rt.block_on(other.login_password(account.localpart, account.password, "other")).ok());
  const auto path = matrix::make_path({"_matrix", "client", "v3", "devices", device});
  auto challenge = account.rt.block_on(other.send("DELETE", path, {}, nlohmann::json::object()));
  ASSERT_TRUE(challenge.ok());
  ASSERT_EQ(challenge->status, 401);
  const auto uia = nlohmann::json::parse(challenge->body);
  const nlohmann::json auth = {{"auth",
                                {{"type", "m.login.password"},
                                 {"identifier", {{"type", "m.id.user"}, {"user", account.localpart}}},
                                 {"password", account.password},
                                 {"session", uia.value("session", "")}}}};
  auto deleted = account.rt.block_on(other.request_json("DELETE", path, {}, auth));
  ASSERT_TRUE(deleted.ok()) << deleted.error().full_text();

  // The next request of the engine's client meets the refused token.
  auto& engine = account.engine();
  (void)engine.runtime().block_on(engine.client()->api().whoami());
  const std::string expected = "error sync_auth_error Session token is no longer valid; please log in again. hard";
  ASSERT_TRUE(eventually([&] { return recorder.count(expected) == 1; }, 30s)) << ::testing::PrintToString(recorder.lines());
  // The stop signal ended the jobs that watch it.
  EXPECT_TRUE(eventually([&] {
    for (const auto& s : activity::snapshot()) {
      for (const char* name : {"session-watcher", "sync-supervisor", "recovery-state-watcher", "backup-state-watcher",
                               "imported-keys-watcher", "room-list-state-watcher", "verification-state-watcher",
                               "user-identity-watcher", "presence-poller"})
        if (s.name == name && s.status == activity::kRunning) return false;
    }
    return true;
  }));
}

TEST(SyncWatchersHomeserver, AnExpiredAccessTokenIsRefreshedWithoutTheUserNoticing) {
  MORVANE_REQUIRE_HOMESERVER(url);
  WatchRecorder recorder;
  SyncingAccount account(url, recorder);
  ASSERT_TRUE(account.started);
  ASSERT_TRUE(eventually([&] { return account.syncing(); }, 30s));
  // The test homeserver's access tokens live 10 s.
  std::this_thread::sleep_for(11s);
  auto& engine = account.engine();
  auto whoami = engine.runtime().block_on(engine.client()->api().whoami());
  ASSERT_TRUE(whoami.ok()) << whoami.error().full_text();
  EXPECT_TRUE(eventually([&] { return !recorder.sessions().empty(); }));
  EXPECT_EQ(recorder.count_prefix("error"), 0u) << ::testing::PrintToString(recorder.lines());
  EXPECT_TRUE(account.syncing());
}

TEST(SyncWatchersHomeserver, AnotherUsersRoomKeysAndNewIdentityReachTheirWatchers) {
  MORVANE_REQUIRE_HOMESERVER(url);
  WatchRecorder recorder;
  SyncingAccount alice(url, recorder);
  ASSERT_TRUE(alice.started);
  ASSERT_TRUE(eventually([&] { return alice.syncing(); }, 30s));
  const auto alice_id = alice.box->user_id();

  // Bob runs the library alone, with his own encrypted stores.
  auto& rt = alice.rt;
  matrix::testing::TempDir folder("morvane-watchers-bob");
  std::array<std::uint8_t, 32> key{};
  key.fill(7);
  auto stores = matrix::StoreConfig::open(folder.path(), key);
  ASSERT_TRUE(stores.ok());
  matrix::ClientBuilder builder;
  builder.server_name_or_homeserver_url(url).http_client(alice.http).stores(std::move(stores).value());
  auto bob = *rt.block_on(builder.build());
  auto registered = rt.block_on(bob->api().register_user(matrix::testing::unique_name("keysender"), "pw", "bob"));
  ASSERT_TRUE(registered.ok()) << registered.error().full_text();
  ASSERT_TRUE(bob->restore_session(*registered).ok());
  matrix::SyncServiceOptions options;
  options.poll_timeout = 2s;
  auto bob_sync = *matrix::SyncService::build(bob, options);
  ASSERT_TRUE(rt.block_on(bob_sync->start()).ok());

  auto& engine = alice.engine();
  auto encrypted_room_with_alice = [&]() -> std::string {
    matrix::CreateRoomOptions room_options;
    room_options.preset = matrix::RoomPreset::PrivateChat;
    room_options.invite = {alice_id};
    room_options.initial_state = nlohmann::json::array(
        {{{"type", "m.room.encryption"}, {"state_key", ""}, {"content", {{"algorithm", "m.megolm.v1.aes-sha2"}}}}});
    auto room = rt.block_on(bob->api().create_room(room_options));
    if (!room.ok()) return {};
    if (!engine.runtime().block_on(engine.client()->api().join(*room)).ok()) return {};
    return *room;
  };
  const std::vector<std::string> members = {alice_id, registered->user_id};
  auto share = [&](const std::string& room) {
    return rt.block_on(bob->encryption()->prepare_room_for_sending(room, members, matrix::crypto::RoomKeySettings{}));
  };

  // Alice's device keys reach the server through her sync; once Bob finds
  // them, his room key reaches her.
  const auto first = encrypted_room_with_alice();
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(eventually([&] { return share(first).ok() && recorder.count("backup 0 1 0") == 1; }, 30s))
      << ::testing::PrintToString(recorder.lines());
  // A second room's key adds to the running total.
  const auto second = encrypted_room_with_alice();
  ASSERT_FALSE(second.empty());
  ASSERT_TRUE(share(second).ok());
  EXPECT_TRUE(eventually([&] { return recorder.count("backup 0 2 0") == 1; }, 30s))
      << ::testing::PrintToString(recorder.lines());

  // Bob's first cross-signing identity is news to Alice but not a change;
  // replacing it is.
  testing::KeyOwner owner;
  owner.client = bob;
  owner.user_id = registered->user_id;
  owner.localpart = registered->user_id.substr(1, registered->user_id.find(':') - 1);
  owner.password = "pw";
  auto uploaded = owner.upload_identity(rt);
  ASSERT_TRUE(uploaded.ok()) << uploaded.error().full_text();
  ASSERT_TRUE(eventually(
      [&] {
        return engine.client()->encryption()->with_machine([&](const matrix::crypto::OlmMachine& m) {
          return m.user_identity(registered->user_id).has_value();
        });
      },
      30s));
  EXPECT_EQ(recorder.count_prefix("identities"), 0u) << ::testing::PrintToString(recorder.lines());
  uploaded = owner.upload_identity(rt);
  ASSERT_TRUE(uploaded.ok()) << uploaded.error().full_text();
  EXPECT_TRUE(eventually([&] { return recorder.count("identities " + registered->user_id) == 1; }, 30s))
      << ::testing::PrintToString(recorder.lines());
  (void)rt.block_on(bob_sync->stop());
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
