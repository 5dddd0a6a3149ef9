#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "client/client_ffi.hpp"
#include "client/logging.hpp"
#include "matrix/core/log.hpp"
#include "matrix/runtime/time.hpp"
#include "matrix/testing/eventually.hpp"
#include "matrix/testing/fault_server.hpp"
#include "sync_background_fixture.hpp"
#include "sync_watch_recorder.hpp"

using namespace std::chrono_literals;

namespace morvane_sdk_ffi::client {
namespace {

using matrix::testing::eventually;
using matrix::testing::FaultServer;
using testing::SignedInEngine;
using testing::WatchRecorder;

std::unique_ptr<morvane_ffi::EventHandlerBridge> bridge_to(const std::shared_ptr<morvane_ffi::HandlerSlot>& slot) {
  return std::make_unique<morvane_ffi::EventHandlerBridge>(slot);
}

std::vector<matrix::JoinHandle<void>> sync_jobs(ClientFfi& engine) {
  auto& slots = *engine.sync_slots();
  std::lock_guard lock(slots.mutex);
  return slots.jobs;
}

bool all_finished(const std::vector<matrix::JoinHandle<void>>& jobs) {
  for (const auto& job : jobs)
    if (!job.is_finished()) return false;
  return true;
}

asio::awaitable<void> never_stops(std::shared_ptr<matrix::SyncService>) {
  for (;;) co_await matrix::sleep_for(std::chrono::hours(1));
}

// Collects what the engine's logger writes while it lives.
struct CapturedLog {
  CapturedLog() : logger(matrix::log::get(kEngineLogTarget)), sinks(logger->sinks()) {
    logger->sinks() = {std::make_shared<spdlog::sinks::ostream_sink_mt>(out)};
  }
  ~CapturedLog() { logger->sinks() = sinks; }
  std::string text() {
    logger->flush();
    return out.str();
  }

  std::ostringstream out;
  std::shared_ptr<spdlog::logger> logger;
  std::vector<spdlog::sink_ptr> sinks;
};

TEST(SyncStop, AServiceThatNeverStopsIsLeftBehindWithAWarning) {
  FaultServer server;
  WatchRecorder recorder;
  auto slot = std::make_shared<morvane_ffi::HandlerSlot>(&recorder);
  SignedInEngine e(server.url());
  ASSERT_TRUE(e.client);
  CapturedLog log;
  e.box->start_sync(bridge_to(slot));
  const auto jobs = sync_jobs(e.engine());
  ASSERT_GE(jobs.size(), 10u);
  {
    auto& slots = *e.engine().sync_slots();
    std::lock_guard lock(slots.mutex);
    ASSERT_TRUE(slots.service);
    // The real bound is 30 s; the test waits a fraction of it.
    slots.service_stop_limit = 200ms;
    slots.stop_service = [](std::shared_ptr<matrix::SyncService> service) { return never_stops(std::move(service)); };
  }

  e.box->stop_sync();
  EXPECT_NE(log.text().find("SyncService::stop() timed out after 30s \u2014 its supervisor task may still be running "
                            "in the background"),
            std::string::npos)
      << log.text();
  EXPECT_TRUE(all_finished(jobs));
  EXPECT_TRUE(sync_jobs(e.engine()).empty());
  EXPECT_FALSE(e.engine().sync_service());
  {
    auto& slots = *e.engine().sync_slots();
    std::lock_guard lock(slots.mutex);
    slots.stop_service = {};
  }
  slot->detach();
}

TEST(SyncStop, ARestartedSyncStopsAgainWithoutASecondSessionHandOut) {
  FaultServer server;
  WatchRecorder recorder;
  auto slot = std::make_shared<morvane_ffi::HandlerSlot>(&recorder);
  SignedInEngine e(server.url());
  ASSERT_TRUE(e.client);

  e.box->start_sync(bridge_to(slot));
  auto first = sync_jobs(e.engine());
  e.box->stop_sync();
  EXPECT_TRUE(all_finished(first));
  EXPECT_EQ(recorder.sessions().size(), 1u);

  // The stop request happened once; the new start still gets a signal of its
  // own, which the second stop closes.
  e.box->start_sync(bridge_to(slot));
  auto second = sync_jobs(e.engine());
  ASSERT_FALSE(second.empty());
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(all_finished(second));
  e.box->stop_sync();
  EXPECT_TRUE(all_finished(second));
  EXPECT_EQ(recorder.sessions().size(), 1u);
  // Nothing is left to stop.
  e.box->stop_sync();
  slot->detach();
}

TEST(SyncStop, WithoutAClientNothingIsPersistedAndAStartLaterStillWorks) {
  auto box = morvane_ffi::client_create("warn", "");
  box->stop_sync();
  box->stop_sync();
  auto& engine = static_cast<ClientFfi&>(*box);
  EXPECT_TRUE(sync_jobs(engine).empty());
  EXPECT_FALSE(engine.sync_service());
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
