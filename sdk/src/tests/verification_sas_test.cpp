#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "client/client_ffi.hpp"
#include "client/verification_sas_support.hpp"
#include "matrix/runtime/time.hpp"
#include "matrix/testing/eventually.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"
#include "verification_recorder.hpp"

using namespace std::chrono_literals;

namespace morvane_sdk_ffi::client {
namespace {

namespace mv = matrix::crypto::verification;
using matrix::testing::eventually;
using testing::VerificationRecorder;

// An engine object with a client that has no encryption; the callback
// object is attached only when asked for (and kept only when signed in).
struct Engine {
  explicit Engine(bool signed_in, bool attached) {
    box = morvane_ffi::client_create("warn", "");
    if (signed_in) {
      matrix::ClientBuilder builder;
      builder.server_name_or_homeserver_url("https://hs.example").http_client(engine().http_client());
      auto built = engine().runtime().block_on(builder.build());
      if (!built.ok()) return;
      client = *built;
      client->api().set_session(matrix::Session{"https://hs.example", "@me:hs.example", "DEV", "syt_x", "syr_x"});
      engine().install_client(client);
    }
    if (attached) {
      slot = std::make_shared<morvane_ffi::HandlerSlot>(&recorder);
      box->attach_event_handler(std::make_unique<morvane_ffi::EventHandlerBridge>(slot));
    }
  }
  ~Engine() {
    client.reset();
    box.reset();
    if (slot) slot->detach();
  }
  ClientFfi& engine() { return static_cast<ClientFfi&>(*box); }
  void register_flow(const std::string& flow_id, const std::string& user_id) {
    std::lock_guard lock(engine().verification_flows()->mutex);
    engine().verification_flows()->flows[flow_id] = user_id;
  }

  VerificationRecorder recorder;
  std::shared_ptr<morvane_ffi::HandlerSlot> slot;
  morvane_ffi::ClientFfiBox box;
  std::shared_ptr<matrix::Client> client;
};

using Op = std::function<morvane_ffi::OpResult(morvane_ffi::ClientFfi&)>;
struct OpCase {
  const char* name;
  Op op;
  std::string expected;
};

void expect_all(morvane_ffi::ClientFfi& box, const std::vector<OpCase>& cases) {
  for (const auto& c : cases) {
    const auto result = c.op(box);
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_EQ(result.message, c.expected) << c.name;
  }
}

TEST(VerificationOps, SignedOutEveryOperationAnswersNotLoggedIn) {
  Engine e(false, false);
  expect_all(*e.box, {
                         {"empty user", [](auto& b) { return b.request_user_verification(""); }, "empty user id"},
                         {"self", [](auto& b) { return b.request_self_verification(); }, "not logged in"},
                         {"user", [](auto& b) { return b.request_user_verification("@a:x"); }, "not logged in"},
                         {"accept", [](auto& b) { return b.accept_verification("f"); }, "not logged in"},
                         {"start", [](auto& b) { return b.start_sas("f"); }, "not logged in"},
                         {"confirm", [](auto& b) { return b.confirm_sas("f"); }, "not logged in"},
                         {"cancel", [](auto& b) { return b.cancel_verification("f"); }, "not logged in"},
                     });
  EXPECT_EQ(e.box->get_sas("f"), morvane_ffi::VerificationSas{});
  EXPECT_EQ(e.box->in_flight_count(), 0u);
}

TEST(VerificationOps, UnknownFlowsAndAMissingSyncAreRefusedBeforeAnyWork) {
  Engine e(true, false);
  e.register_flow("known", "@me:hs.example");
  expect_all(*e.box,
             {
                 {"self", [](auto& b) { return b.request_self_verification(); }, "not syncing"},
                 {"user", [](auto& b) { return b.request_user_verification("@a:x"); }, "not syncing"},
                 {"accept", [](auto& b) { return b.accept_verification("other"); },
                  "no pending verification request for this flow_id"},
                 // The registry is looked at before the sync.
                 {"start unknown", [](auto& b) { return b.start_sas("other"); },
                  "no pending verification request for this flow_id"},
                 {"start", [](auto& b) { return b.start_sas("known"); }, "not syncing"},
                 {"confirm", [](auto& b) { return b.confirm_sas("other"); }, "no active SAS for this flow_id"},
                 {"cancel", [](auto& b) { return b.cancel_verification("other"); },
                  "no active verification for this flow_id"},
                 // Flow ids are compared byte for byte.
                 {"case", [](auto& b) { return b.accept_verification("KNOWN"); },
                  "no pending verification request for this flow_id"},
             });
  EXPECT_EQ(e.box->in_flight_count(), 0u);
}

TEST(VerificationOps, AFlowKeptUnderABadUserIdFailsWithTheParsersText) {
  Engine e(true, true);
  e.register_flow("f", "not-a-user");
  const std::string text = "user id must start with '@': not-a-user";
  expect_all(*e.box, {
                         {"accept", [](auto& b) { return b.accept_verification("f"); }, text},
                         {"start", [](auto& b) { return b.start_sas("f"); }, text},
                         {"confirm", [](auto& b) { return b.confirm_sas("f"); }, text},
                         {"cancel", [](auto& b) { return b.cancel_verification("f"); }, text},
                     });
  EXPECT_EQ(e.box->request_user_verification("@nobody").message, "user id has no server name: @nobody");
}

TEST(VerificationOps, AFlowTheLibraryNeverShowsIsNotFound) {
  Engine e(true, true);
  e.register_flow("f", "@me:hs.example");
  // Each waits out the look-up's seven attempts.
  EXPECT_EQ(e.box->accept_verification("f").message, "verification request not found");
  EXPECT_EQ(e.box->start_sas("f").message, "verification request not found");
  EXPECT_EQ(e.box->confirm_sas("f").message, "verification not found");
  // Nothing to cancel: done at once.
  EXPECT_TRUE(e.box->cancel_verification("f").ok);
  EXPECT_EQ(e.box->in_flight_count(), 0u);
  EXPECT_TRUE(e.engine().verification_flows()->flows.contains("f"));
}

TEST(VerificationOps, GetSasCopiesTheCachedRecord) {
  Engine e(false, false);
  const auto record = verification::sas_payload(verification::EmojiPairs{{"🐶", "Dog"}, {"🐱", "Cat"}}, {1001, 2002, 3003});
  ASSERT_EQ(record.emojis.size(), 2u);
  EXPECT_EQ(record.emojis[1].description, "Cat");
  EXPECT_EQ(record.decimal_3, 3003);
  EXPECT_TRUE(verification::sas_payload(std::nullopt, {1, 2, 3}).emojis.empty());
  {
    std::lock_guard lock(e.engine().sas_cache()->mutex);
    e.engine().sas_cache()->entries["f"] = record;
  }
  EXPECT_EQ(e.box->get_sas("f"), record);
  EXPECT_EQ(e.box->get_sas("g"), morvane_ffi::VerificationSas{});
}

asio::awaitable<void> nothing() { co_return; }

TEST(VerificationOps, TrackTaskDropsFinishedWatchers) {
  Engine e(false, false);
  verification::VerificationTasks tasks;
  auto finished = e.engine().runtime().spawn(nothing());
  static_cast<void>(finished.wait());
  auto waiting = e.engine().runtime().spawn(matrix::sleep_for(1h));
  verification::track_task(tasks, finished);
  verification::track_task(tasks, waiting);
  auto last = e.engine().runtime().spawn(matrix::sleep_for(1h));
  verification::track_task(tasks, last);
  ASSERT_EQ(tasks.tasks.size(), 2u);
  EXPECT_EQ(tasks.tasks[0].control(), waiting.control());
  EXPECT_EQ(tasks.tasks[1].control(), last.control());
  waiting.abort();
  last.abort();
}

// Two library machines of one user, passing their messages by hand.
struct MachinePair {
  std::int64_t now = 1'700'000'000'000;
  std::unique_ptr<mv::VerificationMachine> a, b;

  static mv::DeviceDirectory directory(std::string other_device, std::string other_key) {
    mv::DeviceDirectory d;
    d.device = [=](const std::string& user, const std::string& device) -> std::optional<matrix::crypto::DeviceInfo> {
      if (device != other_device) return std::nullopt;
      matrix::crypto::DeviceInfo info;
      info.user_id = user;
      info.device_id = device;
      info.ed25519 = other_key;
      return info;
    };
    d.device_ids = [=](const std::string&) { return std::vector<std::string>{other_device}; };
    d.mark_verified = [](const std::string&, const std::string&) { return matrix::Status{}; };
    return d;
  }
  MachinePair() {
    a = std::make_unique<mv::VerificationMachine>(mv::OwnDevice{"@me:x", "A", "ed_a"}, directory("B", "ed_b"),
                                                  [this] { return now; });
    b = std::make_unique<mv::VerificationMachine>(mv::OwnDevice{"@me:x", "B", "ed_b"}, directory("A", "ed_a"),
                                                  [this] { return now; });
  }
  void deliver(const mv::OutgoingVerificationMessage& m) {
    for (auto& [device, content] : m.body["messages"]["@me:x"].items())
      (device == "A" ? a : b)->receive_to_device("@me:x", m.event_type, content);
  }
  void pump() {
    for (int i = 0; i < 10; ++i) {
      auto out = a->take_outgoing();
      auto more = b->take_outgoing();
      out.insert(out.end(), more.begin(), more.end());
      if (out.empty()) return;
      for (const auto& m : out) deliver(m);
    }
  }
  // A's SAS with B, started by A and not yet keyed.
  std::string started() {
    auto requested = a->request_verification("@me:x");
    deliver(requested->second);
    deliver(*b->get_request("@me:x", requested->first.flow_id())->accept());
    auto sas = requested->first.start_sas();
    deliver((*sas)->second);
    return requested->first.flow_id();
  }
};

TEST(VerificationWatchers, TheSasWatcherReportsTheStringsThenTheEnd) {
  struct Case {
    const char* name;
    bool confirm;  // otherwise B cancels
  };
  for (const Case c : {Case{"done", true}, Case{"cancelled", false}}) {
    Engine e(true, true);
    MachinePair pair;
    const std::string flow_id = pair.started();
    e.register_flow(flow_id, "@me:x");
    auto sas = pair.a->get_sas("@me:x", flow_id);
    ASSERT_TRUE(sas) << c.name;
    auto handler = e.engine().handler_slot();
    auto watcher = e.engine().runtime().spawn(verification::watch_sas(
        flow_id, verification::FlowEntry(flow_id, e.engine().verification_flows()), *sas, handler,
        e.engine().sas_cache()));
    pair.pump();
    ASSERT_TRUE(eventually([&] { return e.recorder.last_sas(flow_id).has_value(); }, 5s)) << c.name;
    EXPECT_EQ(e.recorder.last_sas(flow_id)->emojis.size(), 7u) << c.name;
    EXPECT_EQ(e.box->get_sas(flow_id).emojis.size(), 7u) << c.name;
    if (c.confirm) {
      auto mine = sas->confirm();
      ASSERT_TRUE(mine.ok()) << c.name;
      for (const auto& m : *mine) pair.deliver(m);
      auto other = pair.b->get_sas("@me:x", flow_id)->confirm();
      ASSERT_TRUE(other.ok()) << c.name;
      for (const auto& m : *other) pair.deliver(m);
      pair.pump();
      ASSERT_TRUE(eventually([&] { return e.recorder.done_count(flow_id) == 1; }, 5s)) << c.name;
    } else {
      pair.deliver(*pair.b->get_sas("@me:x", flow_id)->cancel(mv::kCancelMismatchedSas));
      ASSERT_TRUE(eventually([&] { return !e.recorder.cancelled().empty(); }, 5s)) << c.name;
      EXPECT_EQ(e.recorder.cancelled().front(),
                (std::pair<std::string, std::string>{flow_id, "m.mismatched_sas"}));
    }
    static_cast<void>(watcher.wait());
    EXPECT_EQ(e.box->get_sas(flow_id), morvane_ffi::VerificationSas{}) << c.name;
    EXPECT_FALSE(e.engine().verification_flows()->flows.contains(flow_id)) << c.name;
  }
}

TEST(VerificationWatchers, TheRequestWatcherReportsReadinessAndHandsTheSasOver) {
  Engine e(true, true);
  MachinePair pair;
  auto requested = pair.a->request_verification("@me:x");
  const std::string flow_id = requested->first.flow_id();
  e.register_flow(flow_id, "@me:x");
  auto tasks = e.engine().verification_tasks();
  auto watcher = e.engine().runtime().spawn(verification::watch_verification_request(
      flow_id, requested->first, verification::FlowEntry(flow_id, e.engine().verification_flows()),
      e.engine().handler_slot(), e.engine().sas_cache(), tasks));
  pair.deliver(requested->second);
  pair.deliver(*pair.b->get_request("@me:x", flow_id)->accept());
  ASSERT_TRUE(eventually([&] { return !e.recorder.requests().empty(); }, 5s));
  const auto ready = e.recorder.requests().front();
  EXPECT_EQ(ready.device_id, "B");
  EXPECT_FALSE(ready.incoming);

  // B starts: the request watcher ends and a SAS watcher takes the flow on.
  pair.deliver((*pair.b->get_request("@me:x", flow_id)->start_sas())->second);
  static_cast<void>(watcher.wait());
  EXPECT_TRUE(e.engine().verification_flows()->flows.contains(flow_id)) << "the SAS watcher holds the flow";
  {
    std::lock_guard lock(tasks->mutex);
    EXPECT_EQ(tasks->tasks.size(), 1u);
  }
  pair.pump();
  ASSERT_TRUE(eventually([&] { return e.recorder.last_sas(flow_id).has_value(); }, 5s));
  pair.deliver(*pair.b->get_sas("@me:x", flow_id)->cancel(mv::kCancelUser));
  ASSERT_TRUE(eventually([&] { return !e.engine().verification_flows()->flows.contains(flow_id); }, 5s));
  EXPECT_EQ(e.recorder.cancelled().front().second, "m.user");
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
