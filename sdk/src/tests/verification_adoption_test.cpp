#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "client/verification_adoption.hpp"
#include "client/verification_flows.hpp"
#include "matrix/base/event_handlers.hpp"
#include "matrix/runtime/time.hpp"
#include "tests/sync_background_fixture.hpp"

namespace morvane_sdk_ffi::client::sync {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::ReportRecorder;
using testing::SignedInEngine;
using verification::FlowRefusal;

TEST(FlowAdmission, LimitsApplyInTheirOrder) {
  struct Case {
    const char* name;
    std::size_t flows_from_sender;
    std::size_t flows_from_others;
    bool duplicate;
    std::optional<FlowRefusal> expected;
  };
  const std::vector<Case> cases = {
      {"first flow", 0, 0, false, std::nullopt},
      {"third from one sender", 2, 0, false, std::nullopt},
      {"fourth from one sender", 3, 0, false, FlowRefusal::TooManyFromUser},
      {"duplicate wins over the sender limit", 3, 0, true, FlowRefusal::DuplicateFlowId},
      {"127 in all", 0, 127, false, std::nullopt},
      {"128 in all", 0, 128, false, FlowRefusal::TooManyInTotal},
      {"sender limit before the total", 3, 125, false, FlowRefusal::TooManyFromUser},
  };
  for (const auto& c : cases) {
    verification::FlowRegistry registry;
    for (std::size_t i = 0; i < c.flows_from_sender; ++i) registry.flows["mine" + std::to_string(i)] = "@eve:hs";
    for (std::size_t i = 0; i < c.flows_from_others; ++i)
      registry.flows["other" + std::to_string(i)] = "@u" + std::to_string(i) + ":hs";
    const std::string flow = c.duplicate ? "mine0" : "new";
    EXPECT_EQ(verification::register_incoming_flow(registry, flow, "@eve:hs"), c.expected) << c.name;
    EXPECT_EQ(registry.flows.contains("new"), !c.expected.has_value()) << c.name;
  }
  EXPECT_EQ(verification::refusal_name(FlowRefusal::TooManyInTotal), "TooManyInTotal");
}

TEST(FlowAdmission, DestroyingTheEntryEndsTheFlow) {
  auto registry = std::make_shared<verification::FlowRegistry>();
  ASSERT_FALSE(verification::register_incoming_flow(*registry, "f1", "@eve:hs"));
  {
    verification::FlowEntry entry("f1", registry);
    verification::FlowEntry moved(std::move(entry));
    EXPECT_TRUE(registry->flows.contains("f1"));
  }
  EXPECT_FALSE(registry->flows.contains("f1"));
}

// Adoption with the library side replaced: requests become visible after a
// number of look-ups, and the watcher is a task that waits to be aborted.
struct AdoptionFixture : ::testing::Test {
  AdoptionFixture() : s("https://hs.example") {}

  void hide_for(int lookups) {
    VerificationAdoptionHooks hooks;
    // The first `lookups` look-ups of a flow id miss.
    auto seen = std::make_shared<std::map<std::string, int>>();
    auto seen_mutex = std::make_shared<std::mutex>();
    hooks.find_request = [seen, seen_mutex, lookups, this](matrix::Client&, const std::string&,
                                                           const std::string& flow_id) {
      ++lookup_count;
      std::lock_guard lock(*seen_mutex);
      return (*seen)[flow_id]++ >= lookups;
    };
    hooks.start_watcher = [](asio::any_io_executor executor, verification::FlowEntry entry, const AdoptedRequest&) {
      return matrix::spawn(executor, hold(std::move(entry)));
    };
    s.engine().set_verification_hooks(hooks);
  }
  static asio::awaitable<void> hold(verification::FlowEntry entry) {
    co_await matrix::sleep_for(std::chrono::hours(1));
    (void)entry;
  }

  // A to-device request as the sync hands it to the handlers.
  void deliver_to_device(const std::string& flow_id, const std::string& device = "PHONE") {
    matrix::ToDeviceEvent event;
    event.type = matrix::kVerificationRequestType;
    event.sender = "@alice:hs.example";
    event.content = {{"transaction_id", flow_id},
                     {"from_device", device},
                     {"methods", {"m.sas.v1"}},
                     {"timestamp", 1}};
    event.raw = {{"type", event.type}, {"sender", event.sender}, {"content", event.content}};
    s.client->event_handlers().dispatch_to_device(event);
  }

  std::size_t tasks() {
    auto t = s.engine().verification_tasks();
    std::lock_guard lock(t->mutex);
    return t->tasks.size();
  }

  SignedInEngine s;
  std::atomic<int> lookup_count{0};
};

TEST_F(AdoptionFixture, ARequestFromOurOtherDeviceIsReportedOnce) {
  hide_for(1);  // visible on the second look-up, after the 50 and 100 ms waits
  auto& e = s.engine();
  e.register_verification_request_handler(s.client, e.handler_slot());
  // The pre-sync and the main sync both register; the second changes nothing.
  e.register_verification_request_handler(s.client, e.handler_slot());
  EXPECT_EQ(s.client->event_handlers().size(), 2u);

  deliver_to_device("txn-1");
  deliver_to_device("txn-1");  // the same request delivered again
  ASSERT_TRUE(eventually([&] { return tasks() == 1; }));
  // One miss and two hits: both deliveries have found the request.
  ASSERT_TRUE(eventually([&] { return lookup_count >= 3; }));
  std::this_thread::sleep_for(300ms);  // the duplicate's admission has run by now
  const std::vector<ReportRecorder::Request> expected = {{"txn-1", "@alice:hs.example", "PHONE", true}};
  EXPECT_EQ(s.recorder.requests(), expected);
  EXPECT_EQ(tasks(), 1u);
  EXPECT_TRUE(e.verification_flows()->flows.contains("txn-1"));
}

TEST_F(AdoptionFixture, ARequestFromThisVeryDeviceIsIgnored) {
  hide_for(0);
  auto& e = s.engine();
  e.register_verification_request_handler(s.client, e.handler_slot());
  deliver_to_device("own", "DEV");  // this engine's own device
  deliver_to_device("other", "PHONE");
  ASSERT_TRUE(eventually([&] { return s.recorder.requests().size() == 1; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(lookup_count, 1);
  EXPECT_EQ(s.recorder.requests().front().flow_id, "other");
  EXPECT_FALSE(e.verification_flows()->flows.contains("own"));
}

TEST_F(AdoptionFixture, AFourthRequestFromOneSenderIsRefused) {
  hide_for(0);
  auto& e = s.engine();
  e.register_verification_request_handler(s.client, e.handler_slot());
  for (int i = 0; i < 4; ++i) deliver_to_device("txn-" + std::to_string(i));
  ASSERT_TRUE(eventually([&] { return lookup_count == 4; }));
  ASSERT_TRUE(eventually([&] { return s.recorder.requests().size() == 3; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(s.recorder.requests().size(), 3u);
  EXPECT_EQ(e.verification_flows()->flows.size(), 3u);
}

TEST_F(AdoptionFixture, AnAbortedWatcherFreesItsFlow) {
  hide_for(0);
  auto& e = s.engine();
  e.register_verification_request_handler(s.client, e.handler_slot());
  deliver_to_device("txn-a");
  ASSERT_TRUE(eventually([&] { return tasks() == 1; }));
  {
    auto t = e.verification_tasks();
    std::lock_guard lock(t->mutex);
    for (auto& task : t->tasks) task.abort();
  }
  ASSERT_TRUE(eventually([&] { return e.verification_flows()->flows.empty(); }));
}

TEST_F(AdoptionFixture, ARequestThatNeverShowsUpIsDropped) {
  auto& e = s.engine();
  auto done = e.runtime().block_on(adopt_incoming_verification_request(
      "txn-x", "@alice:hs.example", "PHONE", s.client, e.handler_slot(), e.verification_flows(),
      e.verification_tasks(), [] {
        VerificationAdoptionHooks hooks;
        hooks.find_request = [](matrix::Client&, const std::string&, const std::string&) { return false; };
        return hooks;
      }()));
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(s.recorder.requests().empty());
  EXPECT_TRUE(e.verification_flows()->flows.empty());
}

TEST_F(AdoptionFixture, TheLibraryHooksNeedTheCryptoMachine) {
  // This client was built without encryption: nothing is visible yet.
  auto hooks = library_adoption_hooks();
  EXPECT_FALSE(hooks.find_request(*s.client, "@alice:hs.example", "txn"));
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::sync
