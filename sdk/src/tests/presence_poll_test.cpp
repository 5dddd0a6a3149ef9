#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <map>

#include "client/activity/registry.hpp"
#include "client/presence_poll.hpp"
#include "matrix/runtime/watch.hpp"
#include "morvane_ffi/room_records.hpp"
#include "tests/sync_background_fixture.hpp"

namespace morvane_sdk_ffi::client::sync {
namespace {

using namespace std::chrono_literals;
using matrix::testing::CannedResponse;
using matrix::testing::FaultServer;
using testing::eventually;
using testing::SignedInEngine;

constexpr std::array<std::uint8_t, 32> kKey = {7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                               16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

std::string presence_path(const std::string& user) { return "/_matrix/client/v3/presence/" + user + "/status"; }

CannedResponse presence_answer(const std::string& presence) {
  return CannedResponse::json(200, {{"presence", presence}});
}

void track(ClientFfi& engine, std::vector<std::string> users) {
  std::map<std::string, morvane_ffi::RoomInfo> rooms;
  for (std::size_t i = 0; i < users.size(); ++i) {
    morvane_ffi::RoomInfo info;
    info.dm_user_id = users[i];
    rooms.emplace("!r" + std::to_string(i) + ":hs.example", info);
  }
  refresh_dm_counterparts(*engine.dm_counterparts(), rooms);
}

void run_pass(SignedInEngine& s) {
  auto& e = s.engine();
  auto done = e.runtime().block_on(
      poll_presence_once(s.client, e.handler_slot(), e.dm_counterparts(), e.presence_forbidden(), e.app_cache_db()));
  ASSERT_TRUE(done.ok());
}

std::filesystem::path fresh_folder(const char* name) {
  auto dir = std::filesystem::temp_directory_path() / ("morvane-pv-" + std::string(name) + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  return dir;
}

TEST(PresencePoll, EachAnswerIsReportedWithItsCode) {
  struct Case {
    const char* user;
    const char* presence;
    morvane::PresenceState expected;
  };
  const std::vector<Case> cases = {
      {"@on:hs.example", "online", morvane::PresenceState::Online},
      {"@away:hs.example", "unavailable", morvane::PresenceState::Unavailable},
      {"@off:hs.example", "offline", morvane::PresenceState::Offline},
      {"@odd:hs.example", "busy_with_lunch", morvane::PresenceState::Offline},
  };
  FaultServer server;
  SignedInEngine s(server.url());
  std::vector<std::string> users;
  for (const auto& c : cases) {
    server.on(presence_path(c.user), presence_answer(c.presence));
    users.push_back(c.user);
  }
  track(s.engine(), users);
  run_pass(s);
  auto reports = s.recorder.presence();
  ASSERT_EQ(reports.size(), cases.size());
  std::map<std::string, morvane::PresenceState> by_user(reports.begin(), reports.end());
  for (const auto& c : cases) EXPECT_EQ(by_user[c.user], c.expected) << c.user;
  EXPECT_EQ(presence_code(matrix::PresenceState::Other), 3);
}

TEST(PresencePoll, OnlyDirectChatPartnersArePolledOncePerPass) {
  FaultServer server;
  server.on(presence_path("@bob:hs.example"), presence_answer("online"));
  SignedInEngine s(server.url());
  std::map<std::string, morvane_ffi::RoomInfo> rooms;
  morvane_ffi::RoomInfo dm;
  dm.dm_user_id = "@bob:hs.example";
  rooms["!a:hs.example"] = dm;
  rooms["!b:hs.example"] = dm;                       // a second chat with the same user
  rooms["!group:hs.example"] = morvane_ffi::RoomInfo{};  // not a direct chat
  refresh_dm_counterparts(*s.engine().dm_counterparts(), rooms);
  run_pass(s);
  EXPECT_EQ(server.hits(presence_path("@bob:hs.example")), 1u);
  EXPECT_EQ(server.all_requests().size(), 1u);

  // Without direct chats a pass asks nothing.
  refresh_dm_counterparts(*s.engine().dm_counterparts(), std::map<std::string, morvane_ffi::RoomInfo>{});
  run_pass(s);
  EXPECT_EQ(server.all_requests().size(), 1u);
}

TEST(PresencePoll, InvalidIdsAreSkipped) {
  FaultServer server;
  SignedInEngine s(server.url());
  track(s.engine(), {"bob", "@:hs.example", "@bob", ""});
  run_pass(s);
  EXPECT_TRUE(server.all_requests().empty());
  EXPECT_TRUE(s.recorder.presence().empty());
}

TEST(PresencePoll, AServerErrorLeavesTheUserPolled) {
  FaultServer server;
  server.on_sequence(presence_path("@bob:hs.example"),
                     {CannedResponse::matrix_error(404, "M_NOT_FOUND", "no"), presence_answer("online")});
  SignedInEngine s(server.url());
  track(s.engine(), {"@bob:hs.example"});
  run_pass(s);
  EXPECT_TRUE(s.recorder.presence().empty());
  run_pass(s);
  EXPECT_EQ(server.hits(presence_path("@bob:hs.example")), 2u);
  EXPECT_EQ(s.recorder.presence().size(), 1u);
}

TEST(PresencePoll, ARefusalIsRememberedAndSurvivesARestart) {
  FaultServer server;
  server.on(presence_path("@hidden:hs.example"), CannedResponse::matrix_error(403, "M_FORBIDDEN", "private"));
  server.on(presence_path("@bob:hs.example"), presence_answer("online"));
  const auto folder = fresh_folder("refusal");
  {
    SignedInEngine s(server.url(), folder.string());
    s.box->set_store_key(kKey);
    s.engine().open_app_cache_store();
    track(s.engine(), {"@hidden:hs.example", "@bob:hs.example"});
    run_pass(s);
    run_pass(s);
    EXPECT_EQ(server.hits(presence_path("@hidden:hs.example")), 1u);
    EXPECT_EQ(server.hits(presence_path("@bob:hs.example")), 2u);
    EXPECT_TRUE(s.engine().presence_forbidden()->users.contains("@hidden:hs.example"));
  }
  struct stat st {};
  ASSERT_EQ(::stat((folder / "app_cache.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    SignedInEngine s(server.url(), folder.string());
    s.box->set_store_key(kKey);
    s.engine().open_app_cache_store();
    track(s.engine(), {"@hidden:hs.example", "@bob:hs.example"});
    run_pass(s);
    EXPECT_EQ(server.hits(presence_path("@hidden:hs.example")), 1u);
    EXPECT_EQ(server.hits(presence_path("@bob:hs.example")), 3u);
  }
  std::filesystem::remove_all(folder);
}

TEST(PresencePoll, WithoutAStoreKeyTheRefusalStaysInMemoryAndNoFileIsWritten) {
  FaultServer server;
  server.on(presence_path("@hidden:hs.example"), CannedResponse::matrix_error(403, "M_FORBIDDEN", "private"));
  const auto folder = fresh_folder("nokey");
  SignedInEngine s(server.url(), folder.string());
  s.engine().open_app_cache_store();
  track(s.engine(), {"@hidden:hs.example"});
  run_pass(s);
  run_pass(s);
  EXPECT_EQ(server.hits(presence_path("@hidden:hs.example")), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder / "app_cache.db"));
  std::filesystem::remove_all(folder);
}

TEST(PresencePoll, OverlappingRefusalsAreStoredOnce) {
  const auto folder = fresh_folder("overlap");
  std::filesystem::create_directories(folder);
  auto db = backfill::open_app_cache_db(folder, kKey);
  ASSERT_TRUE(db);
  backfill::upsert_presence_forbidden_conn(*db, "@x:hs.example");
  backfill::upsert_presence_forbidden_conn(*db, "@x:hs.example");
  EXPECT_EQ(backfill::load_presence_forbidden_conn(*db), std::vector<std::string>{"@x:hs.example"});
  db.reset();
  // Another key cannot read the store.
  std::array<std::uint8_t, 32> other = kKey;
  other[0] ^= 1;
  EXPECT_FALSE(backfill::open_app_cache_db(folder, other));
  std::filesystem::remove_all(folder);
}

TEST(PresencePoll, AtMostSixteenRequestsAreInFlight) {
  FaultServer server;
  SignedInEngine s(server.url());
  std::vector<std::string> users;
  for (int i = 0; i < 40; ++i) {
    users.push_back("@u" + std::to_string(i) + ":hs.example");
    server.on(presence_path(users.back()), CannedResponse::slow(150ms, presence_answer("online")));
  }
  track(s.engine(), users);
  run_pass(s);
  EXPECT_EQ(s.recorder.presence().size(), 40u);
  // A request can only start when one of the 16 before it was answered, so
  // the 17th arrives at least one answer delay after the first.
  auto all = server.all_requests();
  ASSERT_EQ(all.size(), 40u);
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  EXPECT_GE(all[16].at - all[0].at, 150ms);
}

TEST(PresencePoll, PollNowRunsOnlyWhileSwitchedOn) {
  FaultServer server;
  server.on(presence_path("@bob:hs.example"), presence_answer("unavailable"));
  SignedInEngine s(server.url());
  track(s.engine(), {"@bob:hs.example"});
  s.box->set_presence_polling_enabled(false);
  s.box->poll_presence_now();
  EXPECT_FALSE(s.engine().take_presence_poll_task().has_value());
  s.box->set_presence_polling_enabled(true);
  s.box->poll_presence_now();
  ASSERT_TRUE(eventually([&] { return s.recorder.presence().size() == 1; }));
  EXPECT_EQ(s.recorder.presence()[0].second, morvane::PresenceState::Unavailable);
}

TEST(PresencePoll, TheWatcherPollsAtOnceAsAJobAndEndsOnStop) {
  FaultServer server;
  server.on(presence_path("@bob:hs.example"), presence_answer("online"));
  SignedInEngine s(server.url());
  auto& e = s.engine();
  track(e, {"@bob:hs.example"});
  matrix::Watch<bool> stop(false);
  auto job = e.runtime().spawn(watch_presence(e.handler_slot(), s.client, stop.subscribe(),
                                              e.presence_polling_enabled(), e.dm_counterparts(),
                                              e.presence_forbidden(), e.app_cache_db()));
  ASSERT_TRUE(eventually([&] { return s.recorder.presence().size() == 1; }));
  bool listed = false;
  for (const auto& entry : e.activity_snapshot()) listed = listed || entry.name == kPresencePollJob;
  EXPECT_TRUE(listed);
  stop.set(true);
  ASSERT_TRUE(eventually([&] { return job.is_finished(); }));
  EXPECT_EQ(server.hits(presence_path("@bob:hs.example")), 1u);
}

TEST(PresencePoll, TheWatcherAsksNothingWhileSwitchedOff) {
  FaultServer server;
  server.on(presence_path("@bob:hs.example"), presence_answer("online"));
  SignedInEngine s(server.url());
  auto& e = s.engine();
  track(e, {"@bob:hs.example"});
  e.set_presence_polling_enabled(false);
  matrix::Watch<bool> stop(false);
  auto job = e.runtime().spawn(watch_presence(e.handler_slot(), s.client, stop.subscribe(),
                                              e.presence_polling_enabled(), e.dm_counterparts(),
                                              e.presence_forbidden(), e.app_cache_db()));
  // The first tick is due at once; give it time to pass before stopping.
  std::this_thread::sleep_for(100ms);
  stop.close();
  ASSERT_TRUE(eventually([&] { return job.is_finished(); }));
  EXPECT_EQ(server.hits(presence_path("@bob:hs.example")), 0u);
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::sync
