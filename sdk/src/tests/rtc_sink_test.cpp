#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include <spdlog/sinks/ostream_sink.h>

#include "client/logging.hpp"
#include "client/rtc/call_cells.hpp"
#include "client/rtc/pending_teardown.hpp"
#include "client/rtc/sink.hpp"
#include "matrix/core/log.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/runtime/time.hpp"
#include "matrix/testing/eventually.hpp"
#include "tests/rtc_invitation_recorder.hpp"

namespace morvane_sdk_ffi::client::rtc {
namespace {

using namespace std::chrono_literals;
using testing::InvitationRecorder;

TEST(RtcSinks, EachUserHasOneSinkUntilItIsUnregistered) {
  InvitationRecorder first;
  InvitationRecorder second;
  auto first_holder = std::make_shared<SendHandler>(first.bridge());
  auto second_holder = std::make_shared<SendHandler>(second.bridge());
  register_sink("@sink:hs", make_bridge_sink(first_holder));
  auto earlier = sink_for_user("@sink:hs");
  register_sink("@sink:hs", make_bridge_sink(second_holder));
  sink_for_user("@sink:hs")->on_invitation("!r:hs", "m.call#room", "@bob:hs", "", 90000, "$e");
  EXPECT_TRUE(first.lines().empty());
  EXPECT_EQ(second.lines(), std::vector<std::string>{"!r:hs|m.call#room|@bob:hs||90000|$e"});
  // A sink taken earlier still reaches the application it was made for.
  earlier->on_invitation("!r:hs", "", "", "", 0, "$e");
  EXPECT_EQ(first.lines(), std::vector<std::string>{"!r:hs||||0|$e"});
  EXPECT_FALSE(sink_for_user("@nobody:hs"));

  unregister_sink("@sink:hs");
  EXPECT_FALSE(sink_for_user("@sink:hs"));
  unregister_sink("@sink:hs");  // again: no error

  // Without an application attached the event is dropped.
  auto empty_holder = std::make_shared<SendHandler>(nullptr);
  make_bridge_sink(empty_holder)->on_invitation("!r:hs", "", "", "", 0, "$x");
  EXPECT_TRUE(make_bridge_sink(empty_holder)->accepts_participant("anyone"));
}

TEST(RtcSinks, LogoutForgetsOnlyARegisteredSink) {
  InvitationRecorder recorder;
  CallCells cells;
  register_sync_sink(cells, "@cells:hs", std::make_shared<SendHandler>(recorder.bridge()));
  EXPECT_TRUE(cells.sink_registered.load());
  ASSERT_TRUE(sink_for_user("@cells:hs"));
  release_sync_sink(cells, std::string("@cells:hs"));
  EXPECT_FALSE(cells.sink_registered.load());
  EXPECT_FALSE(sink_for_user("@cells:hs"));

  // A sink another engine registered under the same id stays when this one
  // never registered.
  register_sink("@cells:hs", make_bridge_sink(std::make_shared<SendHandler>(recorder.bridge())));
  release_sync_sink(cells, std::string("@cells:hs"));
  EXPECT_TRUE(sink_for_user("@cells:hs"));
  unregister_sink("@cells:hs");
}

// Collects what the engine's logger writes while it lives.
struct CapturedLog {
  CapturedLog() : logger(matrix::log::get(kEngineLogTarget)), sinks(logger->sinks()), level(logger->level()) {
    logger->sinks() = {std::make_shared<spdlog::sinks::ostream_sink_mt>(out)};
    // Warnings are written whatever filter an earlier engine installed.
    logger->set_level(spdlog::level::warn);
  }
  ~CapturedLog() {
    logger->sinks() = sinks;
    logger->set_level(level);
  }
  std::string text() {
    logger->flush();
    return out.str();
  }
  std::ostringstream out;
  std::shared_ptr<spdlog::logger> logger;
  std::vector<spdlog::sink_ptr> sinks;
  spdlog::level::level_enum level;
};

asio::awaitable<void> record_after(std::shared_ptr<std::vector<int>> order, std::shared_ptr<std::mutex> mutex,
                                   int mark, std::chrono::milliseconds delay) {
  co_await matrix::sleep_for(delay);
  std::lock_guard lock(*mutex);
  order->push_back(mark);
}

asio::awaitable<void> fail_after(std::chrono::milliseconds delay) {
  co_await matrix::sleep_for(delay);
  throw std::runtime_error("teardown failed");
}

asio::awaitable<void> until_set(std::shared_ptr<std::atomic<bool>> done) {
  while (!done->load()) co_await matrix::sleep_for(5ms);
}

TEST(RtcPendingTeardown, LinksRunOneAfterAnotherEvenPastAFailure) {
  matrix::Runtime runtime(2);
  auto order = std::make_shared<std::vector<int>>();
  auto mutex = std::make_shared<std::mutex>();
  rtc_ffi::PendingTeardown pending;
  // The first link is the slowest; chaining still runs them in order.
  pending.spawn(runtime, record_after(order, mutex, 1, 120ms));
  pending.spawn(runtime, fail_after(10ms));
  auto last = pending.spawn(runtime, record_after(order, mutex, 3, 1ms));
  EXPECT_FALSE(pending.empty());
  pending.finish(5s);
  EXPECT_TRUE(pending.empty());
  EXPECT_TRUE(last.is_finished());
  std::lock_guard lock(*mutex);
  EXPECT_EQ(*order, (std::vector<int>{1, 3}));
}

TEST(RtcPendingTeardown, FinishGivesUpAtItsBoundAndLeavesTheTaskRunning) {
  matrix::Runtime runtime(2);
  CapturedLog log;
  auto done = std::make_shared<std::atomic<bool>>(false);
  rtc_ffi::PendingTeardown pending;
  auto task = pending.spawn(runtime, until_set(done));
  pending.finish(50ms);
  EXPECT_TRUE(pending.empty());
  EXPECT_NE(log.text().find("rtc: the previous call's teardown is still running; not waiting"), std::string::npos);
  EXPECT_FALSE(task.is_finished());
  done->store(true);
  EXPECT_TRUE(matrix::testing::eventually([&] { return task.is_finished(); }));

  // Nothing pending: returns at once, says nothing.
  CapturedLog quiet;
  pending.finish(50ms);
  EXPECT_EQ(quiet.text(), "");
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::rtc
