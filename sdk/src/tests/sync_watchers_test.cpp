#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/activity/registry.hpp"
#include "client/activity/track.hpp"
#include "client/send_handler.hpp"
#include "client/sync_supervisor.hpp"
#include "client/sync_watchers.hpp"
#include "matrix/client/client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/sync/sync_service.hpp"
#include "matrix/testing/eventually.hpp"
#include "matrix/testing/fault_server.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"
#include "sync_watch_recorder.hpp"

namespace morvane_sdk_ffi::client::sync {
namespace {

using matrix::testing::CannedResponse;
using matrix::testing::eventually;
using matrix::testing::FaultServer;
using testing::WatchRecorder;

// A signed-in library client on a fault server, a callback holder around a
// recorder, and a stop signal, for running the watchers one by one.
class SyncWatchers : public ::testing::Test {
 protected:
  SyncWatchers() {
    matrix::ClientBuilder builder;
    builder.server_name_or_homeserver_url(server.url()).http_client(http);
    client = *rt.block_on(builder.build());
    client->api().set_session(matrix::Session{server.url(), "@me:hs", "DEV", "access-x", std::nullopt});
    holder = std::make_shared<SendHandler>(std::make_unique<morvane_ffi::EventHandlerBridge>(slot));
  }
  ~SyncWatchers() override {
    stop.close();
    for (const auto& job : jobs) job.abort();
    rt.shutdown();
  }

  void spawn(std::string_view name, asio::awaitable<void> task) {
    jobs.push_back(rt.spawn(activity::track(name, kSyncCategory, activity::JobKind::Loop, std::move(task))));
  }
  bool all_finished() const {
    for (const auto& job : jobs)
      if (!job.is_finished()) return false;
    return true;
  }
  // The line before the first occurrence of `line`.
  std::string before(const std::string& line) {
    auto lines = recorder.lines();
    for (std::size_t i = 1; i < lines.size(); ++i)
      if (lines[i] == line) return lines[i - 1];
    return {};
  }

  // Declared first: the jobs report to it until the runtime is shut down.
  WatchRecorder recorder;
  std::shared_ptr<morvane_ffi::HandlerSlot> slot = std::make_shared<morvane_ffi::HandlerSlot>(&recorder);
  matrix::Runtime rt;
  FaultServer server;
  std::shared_ptr<matrix::http::HttpClient> http = std::make_shared<matrix::http::HttpClient>(rt.executor());
  std::shared_ptr<matrix::Client> client;
  std::shared_ptr<SendHandler> holder;
  std::shared_ptr<BackupCells> cells = std::make_shared<BackupCells>();
  matrix::Watch<bool> stop{false};
  std::vector<matrix::JoinHandle<void>> jobs;
};

TEST(SyncWatcherCodes, LibraryStatesMapToTheCodesTheApplicationKnows) {
  using B = matrix::BackupState;
  const std::vector<std::pair<B, int>> backup = {{B::Unknown, 0},  {B::Disabling, 1}, {B::Enabled, 2},
                                                 {B::Enabling, 3}, {B::Resuming, 3},  {B::Downloading, 3},
                                                 {B::Creating, 4}};
  for (const auto& [state, code] : backup) EXPECT_EQ(backup_code(state), code) << code;
  using R = matrix::RecoveryState;
  const std::vector<std::pair<R, int>> recovery = {{R::Unknown, 0}, {R::Disabled, 1}, {R::Enabled, 2}, {R::Incomplete, 3}};
  for (const auto& [state, code] : recovery) EXPECT_EQ(recovery_code(state), code) << code;
  using L = matrix::RoomListServiceState;
  EXPECT_EQ(room_list_state_code(L::Init), 0);
  EXPECT_EQ(room_list_state_code(L::Recovering), 2);
  EXPECT_EQ(room_list_state_code(L::Error), 4);
  EXPECT_EQ(room_list_state_code(L::Terminated), 5);
}

TEST_F(SyncWatchers, StateWatchersReportTheCurrentStateFirstThenEachChange) {
  auto& states = client->encryption_states();
  spawn(kRecoveryStateWatcherJob, watch_recovery_state(holder, client, cells, stop.subscribe()));
  spawn(kBackupStateWatcherJob, watch_backup_state(holder, client, cells, stop.subscribe()));
  spawn(kVerificationStateWatcherJob, watch_verification_state(holder, client, stop.subscribe()));
  ASSERT_TRUE(eventually([&] { return recorder.lines().size() >= 5; }));
  // Two from the backup watcher, one from the recovery watcher right before
  // its recovery state.
  EXPECT_EQ(recorder.count("backup 0 0 0"), 3u);
  EXPECT_EQ(recorder.count("recovery 0"), 1u);
  EXPECT_EQ(before("recovery 0"), "backup 0 0 0");
  EXPECT_EQ(recorder.count("verified no"), 1u);

  const std::vector<std::pair<matrix::BackupState, std::string>> steps = {
      {matrix::BackupState::Enabling, "backup 3 0 0"},
      {matrix::BackupState::Enabled, "backup 2 0 0"},
      {matrix::BackupState::Resuming, "backup 3 0 0"},
      {matrix::BackupState::Disabling, "backup 1 0 0"},
  };
  for (const auto& [state, line] : steps) {
    recorder.clear();
    states.backup().set(state);
    EXPECT_TRUE(eventually([&] { return recorder.count(line) == 1; })) << line;
  }
  EXPECT_EQ(cells->backup_state.load(), 1);

  recorder.clear();
  states.recovery().set(matrix::RecoveryState::Enabled);
  ASSERT_TRUE(eventually([&] { return recorder.count("recovery 2") == 1; }));
  // The progress carries the backup code the cell holds now.
  EXPECT_EQ(before("recovery 2"), "backup 1 0 0");
  states.recovery().set(matrix::RecoveryState::Disabled);
  EXPECT_TRUE(eventually([&] { return recorder.count("recovery 1") == 1; }));
  states.verification().set(matrix::VerificationState::Verified);
  EXPECT_TRUE(eventually([&] { return recorder.count("verified yes") == 1; }));
  EXPECT_TRUE(recorder.sessions().empty());
}

TEST_F(SyncWatchers, TheStopSignalEndsEveryWatcherAndItsRegistryRun) {
  for (bool close : {false, true}) {
    matrix::Watch<bool> signal(false);
    jobs.clear();
    auto service = *matrix::SyncService::build(client);
    spawn(kRecoveryStateWatcherJob, watch_recovery_state(holder, client, cells, signal.subscribe()));
    spawn(kBackupStateWatcherJob, watch_backup_state(holder, client, cells, signal.subscribe()));
    spawn(kImportedKeysWatcherJob, watch_imported_keys(holder, client, cells, signal.subscribe()));
    spawn(kRoomListStateWatcherJob, watch_room_list_state(holder, service, signal.subscribe()));
    spawn(kVerificationStateWatcherJob, watch_verification_state(holder, client, signal.subscribe()));
    ASSERT_TRUE(eventually([&] { return recorder.count_prefix("room-list") >= 1; }));
    // A false value is no stop.
    signal.set(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(all_finished());
    if (close)
      signal.close();
    else
      signal.set(true);
    EXPECT_TRUE(eventually([&] { return all_finished(); })) << (close ? "closed" : "true");
    for (const auto& entry : activity::snapshot()) {
      if (entry.name == kRecoveryStateWatcherJob || entry.name == kImportedKeysWatcherJob) {
        EXPECT_NE(entry.status, activity::kRunning) << entry.name;
      }
    }
  }
}

TEST_F(SyncWatchers, TheRoomListStateIsReportedByItsPositionInTheStateList) {
  auto service = *matrix::SyncService::build(client);
  spawn(kRoomListStateWatcherJob, watch_room_list_state(holder, service, stop.subscribe()));
  ASSERT_TRUE(eventually([&] { return recorder.count("room-list 0") == 1; }));
  service->room_list_service().set_state(matrix::RoomListServiceState::Error);
  EXPECT_TRUE(eventually([&] { return recorder.count("room-list 4") == 1; }));
  service->room_list_service().set_state(matrix::RoomListServiceState::Running);
  EXPECT_TRUE(eventually([&] { return recorder.count("room-list 3") == 1; }));
}

TEST_F(SyncWatchers, WithoutEncryptionTheIdentityWatcherEndsAndTheKeyWatcherWaits) {
  ASSERT_EQ(client->encryption(), nullptr);
  spawn(kUserIdentityWatcherJob, watch_user_identities(holder, client, stop.subscribe()));
  EXPECT_TRUE(eventually([&] { return jobs[0].is_finished(); }));
  spawn(kImportedKeysWatcherJob, watch_imported_keys(holder, client, cells, stop.subscribe()));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_FALSE(jobs[1].is_finished());
  stop.set(true);
  EXPECT_TRUE(eventually([&] { return jobs[1].is_finished(); }));
  EXPECT_TRUE(recorder.lines().empty());
}

TEST(OwnProfileReportsTest, OnlyChangesAfterTheFirstProfileAreReported) {
  WatchRecorder recorder;
  auto slot = std::make_shared<morvane_ffi::HandlerSlot>(&recorder);
  SendHandler holder(std::make_unique<morvane_ffi::EventHandlerBridge>(slot));
  using nlohmann::json;
  struct Step {
    matrix::ProfileFields profile;
    std::vector<std::string> reported;
  };
  const std::vector<Step> steps = {
      {{}, {}},  // the first profile is only remembered
      {{{"displayname", json("Ann")}}, {"profile 'Ann' -"}},
      {{{"displayname", json("Ann")}}, {}},  // unchanged
      {{{"displayname", json("Ann")}, {"m.tz", json("Europe/Paris")}}, {"profile 'Ann' -"}},
      {{{"displayname", json(nullptr)}, {"avatar_url", json("mxc://hs/a")}}, {"profile '' 'mxc://hs/a'"}},
      {{{"displayname", json(7)}}, {"profile '' -"}},
  };
  OwnProfileReports reports;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    recorder.clear();
    reports.on_profile(steps[i].profile, holder);
    EXPECT_EQ(recorder.lines(), steps[i].reported) << "step " << i;
  }
  slot->detach();
}

TEST_F(SyncWatchers, TheOwnProfileIsReadOnceAndLaterProfilesAreCompared) {
  server.on("/_matrix/client/v3/profile/@me:hs", CannedResponse::json(200, {{"displayname", "Me"}}));
  spawn(kOwnProfileWatcherJob, watch_own_profile(holder, client, stop.subscribe()));
  ASSERT_TRUE(eventually([&] { return server.hits("/_matrix/client/v3/profile/@me:hs") == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(recorder.lines().empty());
  client->own_profile().publish({{"displayname", "Me"}});
  client->own_profile().publish({{"displayname", "New me"}, {"avatar_url", "mxc://hs/me"}});
  EXPECT_TRUE(eventually([&] { return recorder.count("profile 'New me' 'mxc://hs/me'") == 1; }));
  EXPECT_FALSE(jobs[0].is_finished());
}

TEST_F(SyncWatchers, AnUnreadableOwnProfileEndsItsWatcher) {
  server.on("/_matrix/client/v3/profile/@me:hs", CannedResponse::matrix_error(500, "M_UNKNOWN", "down"));
  spawn(kOwnProfileWatcherJob, watch_own_profile(holder, client, stop.subscribe()));
  EXPECT_TRUE(eventually([&] { return jobs[0].is_finished(); }));
  EXPECT_TRUE(recorder.lines().empty());
}

TEST_F(SyncWatchers, ARefusedTokenStopsTheSyncAndReportsTheSoftLogoutFlag) {
  server.on("/_matrix/client/v3/account/whoami",
            CannedResponse::json(401, {{"errcode", "M_UNKNOWN_TOKEN"}, {"error", "gone"}, {"soft_logout", true}}));
  spawn(kSessionWatcherJob, watch_session_changes(holder, client, stop));
  auto other = stop.subscribe();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  (void)rt.block_on(client->api().whoami());
  ASSERT_TRUE(eventually([&] { return jobs[0].is_finished(); }));
  EXPECT_EQ(recorder.lines(),
            std::vector<std::string>{"error sync_auth_error Session token is no longer valid; please log in again. soft"});
  EXPECT_TRUE(other.borrow());
}

TEST_F(SyncWatchers, EachTokenRefreshHandsTheThenCurrentSessionOut) {
  client->api().set_session(matrix::Session{server.url(), "@me:hs", "DEV", "access-x", "refresh-x"});
  server.on_sequence("/_matrix/client/v3/refresh",
                     {CannedResponse::json(200, {{"access_token", "access-2"}, {"refresh_token", "refresh-2"}}),
                      CannedResponse::json(200, {{"access_token", "access-3"}, {"refresh_token", "refresh-3"}})});
  spawn(kSessionWatcherJob, watch_session_changes(holder, client, stop));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(rt.block_on(client->api().refresh()).ok());
  ASSERT_TRUE(eventually([&] { return recorder.sessions().size() == 1; }));
  ASSERT_TRUE(rt.block_on(client->api().refresh()).ok());
  ASSERT_TRUE(eventually([&] { return recorder.sessions().size() == 2; }));
  const auto sessions = recorder.sessions();
  EXPECT_NE(sessions[0], sessions[1]);
  EXPECT_NE(sessions[1].find("access-3"), std::string::npos);
  EXPECT_FALSE(jobs[0].is_finished());
  EXPECT_FALSE(stop.get());
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::sync
