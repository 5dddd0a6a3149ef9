#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/testing/null_event_handler.hpp"
#include "client/activity/registry.hpp"
#include "client/client_ffi.hpp"
#include "client/in_flight.hpp"
#include "matrix/client/client.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"

namespace morvane_sdk_ffi::client {
namespace {

ClientFfi& engine_of(morvane_ffi::ClientFfiBox& box) { return static_cast<ClientFfi&>(*box); }

InFlightCtx fresh_ctx() { return InFlightCtx(std::make_shared<std::atomic<std::uint32_t>>(0), nullptr); }

// Records every in-flight report it receives.
class CountRecorder : public morvane::testing::NullEventHandler {
 public:
  void on_inflight_changed(std::uint32_t count) override {
    std::lock_guard lock(mutex_);
    counts_.push_back(count);
  }
  std::vector<std::uint32_t> counts() {
    std::lock_guard lock(mutex_);
    return counts_;
  }

  std::unique_ptr<morvane_ffi::EventHandlerBridge> bridge() {
    return std::make_unique<morvane_ffi::EventHandlerBridge>(std::make_shared<morvane_ffi::HandlerSlot>(this));
  }

 private:
  std::mutex mutex_;
  std::vector<std::uint32_t> counts_;
};

using Counts = std::vector<std::uint32_t>;

// attach_event_handler needs a signed-in library client; no request is made.
void sign_in(ClientFfi& engine) {
  matrix::ClientBuilder builder;
  builder.server_name_or_homeserver_url("https://hs.example").http_client(engine.http_client());
  auto client = engine.runtime().block_on(builder.build());
  ASSERT_TRUE(client.ok());
  engine.install_client(*client);
}

TEST(InFlightGuard, CountsInAndOutWithoutASink) {
  const auto ctx = fresh_ctx();
  std::optional<InFlightGuard> first(ctx.guard("send"));
  EXPECT_EQ(first->label(), "send");
  EXPECT_EQ(ctx.count(), 1u);
  {
    auto second = ctx.guard();
    EXPECT_EQ(ctx.count(), 2u);
  }
  EXPECT_EQ(ctx.count(), 1u);
  first.reset();
  EXPECT_EQ(ctx.count(), 0u);
}

TEST(InFlightGuard, MovedGuardCountsOutOnce) {
  const auto ctx = fresh_ctx();
  auto keep = ctx.guard();
  {
    auto original = ctx.guard();
    InFlightGuard moved(std::move(original));
    EXPECT_EQ(ctx.count(), 2u);
  }
  EXPECT_EQ(ctx.count(), 1u);
}

TEST(InFlightGuard, CopiesOfAContextShareTheCounter) {
  const auto ctx = fresh_ctx();
  const InFlightCtx copy = ctx;
  auto a = copy.guard();
  auto b = ctx.guard();
  EXPECT_EQ(ctx.count(), 2u);
  EXPECT_EQ(copy.count(), 2u);
}

TEST(InFlightGuard, OverlappingGuardsReportEachNewCount) {
  CountRecorder handler;
  const InFlightCtx ctx(std::make_shared<std::atomic<std::uint32_t>>(0),
                        std::make_shared<SendHandler>(handler.bridge()));
  std::optional<InFlightGuard> first(ctx.guard());
  std::optional<InFlightGuard> second(ctx.guard());
  first.reset();
  second.reset();
  EXPECT_EQ(handler.counts(), (Counts{1, 2, 1, 0}));
}

TEST(InFlightGuard, ReportsGoToTheHolderTakenAtCreation) {
  CountRecorder first, second;
  auto box = morvane_ffi::client_create("warn", "");
  auto& engine = engine_of(box);
  sign_in(engine);
  const auto before_any = engine.in_flight_ctx();  // no sink yet

  box->attach_event_handler(first.bridge());
  std::optional<InFlightGuard> long_op(engine.in_flight_guard("send"));
  const auto task_ctx = engine.in_flight_ctx();

  box->attach_event_handler(second.bridge());
  long_op.reset();  // reports to the holder it started with
  { auto g = task_ctx.guard(); }
  { auto g = engine.in_flight_guard(); }
  { auto g = before_any.guard(); }  // counts, reports to nobody

  EXPECT_EQ(first.counts(), (Counts{1, 0, 1, 0}));
  EXPECT_EQ(second.counts(), (Counts{1, 0}));
  EXPECT_EQ(box->in_flight_count(), 0u);
}

TEST(InFlightCountOut, NeverGoesBelowZero) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 0}, {1, 0}, {5, 4}, {UINT32_MAX, UINT32_MAX - 1}};
  for (const auto& [before, after] : cases) {
    std::atomic<std::uint32_t> count{before};
    EXPECT_EQ(count_out(count), after) << before;
    EXPECT_EQ(count.load(), after) << before;
  }
}

TEST(EngineInFlight, StartsAtZeroAndFollowsTheGuards) {
  auto box = morvane_ffi::client_create("warn", "");
  EXPECT_EQ(box->in_flight_count(), 0u);
  {
    auto g = engine_of(box).in_flight_guard("server-info");
    EXPECT_EQ(box->in_flight_count(), 1u);
    auto ctx = engine_of(box).in_flight_ctx();
    EXPECT_EQ(ctx.handler(), nullptr);  // no sink attached
    auto h = ctx.guard();
    EXPECT_EQ(box->in_flight_count(), 2u);
  }
  EXPECT_EQ(box->in_flight_count(), 0u);
}

TEST(EngineInFlight, TaskContextOutlivesTheEngineObject) {
  std::optional<InFlightCtx> ctx;
  {
    auto box = morvane_ffi::client_create("warn", "");
    ctx = engine_of(box).in_flight_ctx();
  }
  auto g = ctx->guard();
  EXPECT_EQ(ctx->count(), 1u);
}

TEST(EngineActivity, SnapshotIsTheProcessRegistryFieldForField) {
  constexpr std::string_view kName = "test-engine-snapshot";
  {
    auto run = activity::begin(kName, "Test", activity::JobKind::Periodic);
    activity::set_detail(kName, "pass 1");
  }
  auto box = morvane_ffi::client_create("warn", "");
  auto other = morvane_ffi::client_create("warn", "");
  const auto entries = box->activity_snapshot();
  EXPECT_EQ(entries, other->activity_snapshot()) << "one list per process";

  const auto jobs = activity::snapshot();
  ASSERT_EQ(entries.size(), jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const auto& j = jobs[i];
    EXPECT_EQ(entries[i], (morvane_ffi::ActivityEntry{j.name, j.category, j.kind, j.status, j.runs, j.started_ms,
                                                      j.ended_ms, j.message}));
  }
  bool found = false;
  for (const auto& e : entries) {
    if (e.name != kName) continue;
    found = true;
    EXPECT_EQ(e.category, "Test");
    EXPECT_EQ(e.kind, "periodic");
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.message, "pass 1");
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
