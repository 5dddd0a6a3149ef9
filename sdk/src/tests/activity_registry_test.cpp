#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>

#include "client/activity/registry.hpp"
#include "client/activity/track.hpp"
#include "client/wall_clock.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/runtime/time.hpp"

namespace morvane_sdk_ffi::client::activity {
namespace {

using namespace std::chrono_literals;

std::atomic<std::int64_t> g_now{0};
std::int64_t fake_now() { return g_now.load(); }

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { g_now = 1000; }

  Snapshot only(const Registry& r) {
    auto all = r.snapshot();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Snapshot{} : all.front();
  }

  Registry reg_{fake_now};
};

TEST_F(RegistryTest, EmptyRegistryYieldsEmptySnapshot) { EXPECT_TRUE(reg_.snapshot().empty()); }

TEST_F(RegistryTest, RunThatEndsNormallyIsIdleWithItsDetail) {
  {
    auto run = reg_.begin("unread-prefetch", "Backfill", JobKind::OneShot);
    EXPECT_EQ(run.name(), "unread-prefetch");
    reg_.set_detail("unread-prefetch", "3 rooms");
    g_now = 1500;
    EXPECT_EQ(only(reg_).status, kRunning);
  }
  EXPECT_EQ(only(reg_), (Snapshot{"unread-prefetch", "Backfill", "one-shot", kIdle, 1, 1000, 1500, "3 rooms"}));
}

TEST_F(RegistryTest, ErrorIsShownUntilTheNextRunBegins) {
  {
    auto run = reg_.begin("sync-supervisor", "Sync", JobKind::Loop);
    reg_.set_detail("sync-supervisor", "syncing");
    reg_.set_error("sync-supervisor", "connection refused");
    // Running wins over the error, but the error is the message.
    const auto s = only(reg_);
    EXPECT_EQ(s.status, kRunning);
    EXPECT_EQ(s.message, "connection refused");
  }
  EXPECT_EQ(only(reg_).status, kFailed);
  EXPECT_EQ(only(reg_).message, "connection refused");

  g_now = 2000;
  auto again = reg_.begin("sync-supervisor", "Sync", JobKind::Loop);
  const auto s = only(reg_);
  EXPECT_EQ(s.status, kRunning);
  EXPECT_EQ(s.message, "syncing");  // the detail survives a new run
  EXPECT_EQ(s.runs, 2u);
  EXPECT_EQ(s.started_ms, 2000);
  EXPECT_EQ(s.ended_ms, 1000);
}

TEST_F(RegistryTest, MessageIsTheErrorElseTheDetail) {
  struct Case {
    const char* detail;
    std::optional<std::string_view> error;
    std::uint8_t status;
    const char* message;
  };
  const Case cases[] = {
      {"", std::nullopt, kIdle, ""},
      {"paused", std::nullopt, kIdle, "paused"},
      {"paused", "forbidden", kFailed, "forbidden"},
      {"", "forbidden", kFailed, "forbidden"},
      {"", "", kFailed, ""},  // an empty error still counts as an error
  };
  for (const auto& c : cases) {
    Registry r(fake_now);
    { auto run = r.begin("job", "Sync", JobKind::Loop); }
    r.set_detail("job", c.detail);
    r.set_error("job", c.error);
    const auto s = only(r);
    EXPECT_EQ(s.status, c.status) << c.detail;
    EXPECT_EQ(s.message, c.message) << c.detail;
  }
}

TEST_F(RegistryTest, ClearingTheErrorMakesTheJobIdleAgain) {
  { auto run = reg_.begin("job", "Sync", JobKind::Loop); }
  reg_.set_error("job", "boom");
  reg_.set_error("job", std::nullopt);
  EXPECT_EQ(only(reg_).status, kIdle);
}

TEST_F(RegistryTest, OverlappingRunsOfOneName) {
  auto first = std::make_unique<JobGuard>(reg_.begin("presence-poll", "Sync", JobKind::Periodic));
  g_now = 1100;
  auto second = std::make_unique<JobGuard>(reg_.begin("presence-poll", "Sync", JobKind::Periodic));
  EXPECT_EQ(only(reg_).runs, 2u);
  EXPECT_EQ(only(reg_).started_ms, 1100);

  g_now = 1200;
  first.reset();
  auto s = only(reg_);
  EXPECT_EQ(s.status, kRunning);
  EXPECT_EQ(s.ended_ms, 1200);  // later than started_ms while a run goes on

  g_now = 1300;
  second.reset();
  s = only(reg_);
  EXPECT_EQ(s.status, kIdle);
  EXPECT_EQ(s.runs, 2u);
  EXPECT_EQ(s.ended_ms, 1300);
}

TEST_F(RegistryTest, MovedGuardEndsItsRunOnce) {
  auto other = reg_.begin("other", "Sync", JobKind::Loop);
  {
    auto run = reg_.begin("job", "Sync", JobKind::Loop);
    auto second = reg_.begin("job", "Sync", JobKind::Loop);
    { JobGuard moved(std::move(run)); }
    EXPECT_EQ(reg_.snapshot()[0].status, kRunning);  // `second` still runs
  }
  // Both runs ended: one by the moved guard, one by `second`; the moved-from
  // guard ended nothing.
  EXPECT_EQ(reg_.snapshot()[0].status, kIdle);
}

TEST_F(RegistryTest, UnknownNamesChangeNothing) {
  reg_.set_detail("never-started", "x");
  reg_.set_error("never-started", "y");
  EXPECT_TRUE(reg_.snapshot().empty());
}

TEST_F(RegistryTest, LatestRunSetsCategoryAndKind) {
  { auto run = reg_.begin("job", "Sync", JobKind::Loop); }
  { auto run = reg_.begin("job", "Media", static_cast<JobKind>(7)); }
  const auto s = only(reg_);
  EXPECT_EQ(s.category, "Media");
  EXPECT_EQ(s.kind, "");
}

TEST_F(RegistryTest, SnapshotOrderIsBytewiseByCategoryThenName) {
  const std::pair<const char*, const char*> inserted[] = {
      {"Sync", "verification-state-watcher"}, {"Sync", "presence-poller"}, {"Sync2", "a"},
      {"Search", "search-index-clear"},       {"Sync", "bot-commands-refresh"}, {"Sync", "presence-poll"},
      {"Sync", "backup-state-watcher"},       {"alpha", "x"},                  {"Sync", "\xC3\xA9t\xC3\xA9"},
      {"Sync", "zeta"},                       {"Sync", "Zeta"},
  };
  std::vector<JobGuard> guards;
  for (const auto& [category, name] : inserted) guards.push_back(reg_.begin(name, category, JobKind::Loop));

  std::vector<std::pair<std::string, std::string>> order;
  for (const auto& s : reg_.snapshot()) order.emplace_back(s.category, s.name);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Search", "search-index-clear"},
      {"Sync", "Zeta"},  // upper case before lower case
      {"Sync", "backup-state-watcher"},
      {"Sync", "bot-commands-refresh"},
      {"Sync", "presence-poll"},  // a prefix sorts first
      {"Sync", "presence-poller"},
      {"Sync", "verification-state-watcher"},
      {"Sync", "zeta"},
      {"Sync", "\xC3\xA9t\xC3\xA9"},  // bytes above 0x7F after ASCII
      {"Sync2", "a"},
      {"alpha", "x"},
  };
  EXPECT_EQ(order, expected);
}

TEST(JobKindText, Codes) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0, "loop"}, {1, "periodic"}, {2, "one-shot"}, {3, ""}, {255, ""}};
  for (const auto& [code, text] : cases) EXPECT_EQ(kind_text(static_cast<JobKind>(code)), text) << int(code);
}

TEST(WallClock, MillisecondsSinceTheEpoch) {
  using std::chrono::system_clock;
  const std::pair<system_clock::time_point, std::int64_t> cases[] = {
      {system_clock::time_point{}, 0},
      {system_clock::time_point{} + 1500ms + 999999ns, 1500},  // truncated
      {system_clock::time_point{} + std::chrono::seconds(1700000000) + 123ms, 1700000000123},
      {system_clock::time_point{} - 1ms, 0},  // before the epoch
      {system_clock::time_point{} - std::chrono::hours(24 * 365), 0},
  };
  for (const auto& [t, ms] : cases) EXPECT_EQ(unix_ms(t), ms);
  EXPECT_GT(now_unix_ms(), 0);
}

// --- The wrapper, on the process-wide registry -------------------------------

std::optional<Snapshot> find_job(std::string_view name) {
  for (auto& s : snapshot())
    if (s.name == name) return s;
  return std::nullopt;
}

asio::awaitable<std::uint8_t> status_seen_inside(std::string name) {
  auto self = find_job(name);
  co_return self ? self->status : std::uint8_t{99};
}

TEST(Track, RunBeginsAtTheFirstStepAndEndsWithTheTask) {
  constexpr std::string_view kName = "test-track-normal";
  matrix::Runtime rt;
  auto wrapped = track(kName, "Test", JobKind::OneShot, status_seen_inside(std::string(kName)));
  EXPECT_FALSE(find_job(kName)) << "made but not yet run";

  auto seen = rt.block_on(std::move(wrapped));
  ASSERT_TRUE(seen.ok());
  EXPECT_EQ(*seen, kRunning);

  auto s = find_job(kName);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->status, kIdle);
  EXPECT_EQ(s->runs, 1u);
  EXPECT_EQ(s->category, "Test");
  EXPECT_EQ(s->kind, "one-shot");
  EXPECT_GE(s->ended_ms, s->started_ms);
  EXPECT_GT(s->started_ms, 0);
}

asio::awaitable<int> throws_inside() {
  co_await matrix::sleep_for(1ms);
  throw std::runtime_error("engine fault");
}

TEST(Track, TaskThatThrowsEndsItsRun) {
  constexpr std::string_view kName = "test-track-throws";
  matrix::Runtime rt;
  auto result = rt.block_on(track(kName, "Test", JobKind::OneShot, throws_inside()));
  EXPECT_FALSE(result.ok());
  auto s = find_job(kName);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->status, kIdle);
  EXPECT_EQ(s->runs, 1u);
  EXPECT_GT(s->ended_ms, 0);
}

asio::awaitable<void> runs_until_aborted(std::shared_ptr<std::atomic<bool>> started) {
  started->store(true);
  co_await matrix::sleep_for(std::chrono::hours(1));
}

TEST(Track, AbortWhileRunningEndsTheRun) {
  constexpr std::string_view kName = "test-track-aborted";
  matrix::Runtime rt;
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto job = rt.spawn(track(kName, "Test", JobKind::Loop, runs_until_aborted(started)));
  while (!started->load()) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(find_job(kName)->status, kRunning);

  job.abort();
  EXPECT_FALSE(job.wait().ok());
  auto s = find_job(kName);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->status, kIdle);
  EXPECT_GT(s->ended_ms, 0);
}

TEST(Track, AbortedBeforeItsFirstStepLeavesNoTrace) {
  constexpr std::string_view kName = "test-track-never-ran";
  auto started = std::make_shared<std::atomic<bool>>(false);
  {
    // Spawned on a context that never runs: destroying the context destroys
    // the job before its first step.
    asio::io_context never_run;
    auto job = matrix::spawn(never_run.get_executor(), track(kName, "Test", JobKind::Loop, runs_until_aborted(started)));
  }
  EXPECT_FALSE(started->load());
  EXPECT_FALSE(find_job(kName));
}

TEST(Track, DetailAndErrorThroughTheProcessRegistry) {
  constexpr std::string_view kName = "test-process-detail";
  {
    auto run = begin(kName, "Test", JobKind::Periodic);
    set_detail(kName, "pass 3");
    set_error(kName, "timed out");
  }
  auto s = find_job(kName);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->status, kFailed);
  EXPECT_EQ(s->message, "timed out");
  EXPECT_EQ(s->kind, "periodic");
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::activity
