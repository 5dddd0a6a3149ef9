#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "client/client_ffi.hpp"
#include "client/ffi_fault.hpp"
#include "matrix/runtime/time.hpp"
#include "matrix/testing/fault_server.hpp"
#include "app/testing/null_event_handler.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"

namespace morvane_sdk_ffi::client {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAccess = "syt_engine_secret_4d2e";
constexpr const char* kRefresh = "syr_engine_secret_8a1f";

ClientFfi& engine_of(morvane_ffi::ClientFfiBox& box) { return static_cast<ClientFfi&>(*box); }

// Records the sessions it is handed. The engine reaches it through a bridge
// over a slot; the slot's life shows whether the engine still holds a bridge.
class RecordingHandler : public morvane::testing::NullEventHandler {
 public:
  explicit RecordingHandler(bool throws = false) : throws_(throws) {}

  void on_session_saved(const std::string& json) override {
    {
      std::lock_guard lock(mutex_);
      sessions_.push_back(json);
    }
    if (throws_) throw std::runtime_error(json);
  }

  std::vector<std::string> sessions() {
    std::lock_guard lock(mutex_);
    return sessions_;
  }

  // A bridge for the engine; `slot` observes the slot it shares.
  std::unique_ptr<morvane_ffi::EventHandlerBridge> bridge(std::weak_ptr<morvane_ffi::HandlerSlot>& slot) {
    auto shared = std::make_shared<morvane_ffi::HandlerSlot>(this);
    slot = shared;
    return std::make_unique<morvane_ffi::EventHandlerBridge>(std::move(shared));
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> sessions_;
  bool throws_;
};

// An engine object signed in as far as the engine can tell: a library client
// with a session, without any network.
std::shared_ptr<matrix::Client> signed_in_client(ClientFfi& engine, std::string homeserver = "https://hs.example") {
  matrix::ClientBuilder builder;
  builder.server_name_or_homeserver_url(std::move(homeserver)).http_client(engine.http_client());
  auto client = engine.runtime().block_on(builder.build());
  EXPECT_TRUE(client.ok());
  if (!client.ok()) return nullptr;
  (*client)->api().set_session(matrix::Session{"https://hs.example/", "@alice:hs.example", "DEV", kAccess, kRefresh});
  engine.install_client(*client);
  return *client;
}

TEST(ClientFfi, FreshObjectHasNoSessionAndAPrivateDataDir) {
  auto box = morvane_ffi::client_create("warn", "");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->user_id(), "");
  EXPECT_EQ(box->export_session(), "");

  const std::filesystem::path expected =
      std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "morvane" / "matrix-store";
  EXPECT_EQ(engine_of(box).data_dir(), expected);
  struct stat st {};
  ASSERT_EQ(::stat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ClientFfi, StoreKeyNeedsExactly32Bytes) {
  auto box = morvane_ffi::client_create("warn", "");
  std::array<std::uint8_t, 33> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);

  box->set_store_key(morvane_ffi::ByteView(bytes.data(), 31));
  box->set_store_key(morvane_ffi::ByteView(bytes.data(), 33));
  EXPECT_FALSE(engine_of(box).store_key());

  box->set_store_key(morvane_ffi::ByteView(bytes.data(), 32));
  const auto key = engine_of(box).store_key();
  ASSERT_TRUE(key);
  EXPECT_TRUE(std::equal(key->begin(), key->end(), bytes.begin()));

  box->set_store_key(morvane_ffi::ByteView(bytes.data() + 1, 31));
  EXPECT_EQ((*engine_of(box).store_key())[0], 1);
}

TEST(ClientFfi, SwitchesAreSharedAndTheUnhandledOneCountsRealChanges) {
  auto box = morvane_ffi::client_create("warn", "");
  auto& engine = engine_of(box);
  const auto flags = engine.visibility_flags();
  EXPECT_FALSE(flags.show_membership_events->load());
  EXPECT_TRUE(flags.show_redacted_events->load());
  EXPECT_FALSE(flags.show_unhandled_events->load());
  EXPECT_FALSE(flags.show_state_events->load());

  box->set_show_membership_events(true);
  box->set_show_state_events(true);
  box->set_show_unhandled_events(true);
  box->set_show_unhandled_events(true);
  box->set_show_redacted_events(false);
  EXPECT_FALSE(flags.show_redacted_events->load());
  EXPECT_TRUE(flags.show_membership_events->load());
  EXPECT_TRUE(flags.show_state_events->load());
  EXPECT_TRUE(flags.show_unhandled_events->load());
  EXPECT_EQ(engine.visibility_generation(), 1u);
  box->set_show_unhandled_events(false);
  EXPECT_EQ(engine.visibility_generation(), 2u);

  box->set_low_power_mode(true);
  EXPECT_TRUE(engine.low_power_mode());
}

TEST(ClientFfi, AttachingWithoutASessionDestroysTheHandlerAtOnce) {
  RecordingHandler handler;
  auto box = morvane_ffi::client_create("warn", "");
  std::weak_ptr<morvane_ffi::HandlerSlot> slot;
  box->attach_event_handler(handler.bridge(slot));
  EXPECT_TRUE(slot.expired());
}

TEST(ClientFfi, UserIdAndExportTakeTheClientsSession) {
  auto box = morvane_ffi::client_create("warn", "");
  signed_in_client(engine_of(box));
  EXPECT_EQ(box->user_id(), "@alice:hs.example");
  EXPECT_EQ(box->export_session(),
            R"({"auth":"native","homeserver_url":"https://hs.example/","user_id":"@alice:hs.example",)"
            R"("device_id":"DEV","access_token":"syt_engine_secret_4d2e","refresh_token":"syr_engine_secret_8a1f"})");
}

TEST(ClientFfi, RequestStopHandsOutTheSessionAndSignalsOnce) {
  RecordingHandler handler;
  auto box = morvane_ffi::client_create("warn", "");
  auto& engine = engine_of(box);
  signed_in_client(engine);
  std::weak_ptr<morvane_ffi::HandlerSlot> slot;
  box->attach_event_handler(handler.bridge(slot));
  auto stop = engine.open_shutdown_signal();
  EXPECT_FALSE(stop.borrow());

  box->request_stop();
  EXPECT_TRUE(engine.stop_requested());
  EXPECT_TRUE(stop.borrow());
  ASSERT_EQ(handler.sessions().size(), 1u);
  EXPECT_EQ(handler.sessions()[0], box->export_session());

  // A later sync start gets a fresh signal; a second stop request touches
  // neither it nor the handler.
  auto later = engine.open_shutdown_signal();
  box->request_stop();
  EXPECT_FALSE(later.borrow());
  EXPECT_EQ(handler.sessions().size(), 1u);
}

TEST(ClientFfi, RequestStopWithoutSessionStillSignals) {
  auto box = morvane_ffi::client_create("warn", "");
  auto stop = engine_of(box).open_shutdown_signal();
  box->request_stop();
  EXPECT_TRUE(stop.borrow());
}

TEST(ClientFfi, AThrowingHandlerIsContained) {
  RecordingHandler handler(/*throws=*/true);
  auto box = morvane_ffi::client_create("warn", "");
  signed_in_client(engine_of(box));
  std::weak_ptr<morvane_ffi::HandlerSlot> slot;
  box->attach_event_handler(handler.bridge(slot));
  box->request_stop();
  EXPECT_EQ(handler.sessions().size(), 1u);
}

TEST(ClientFfi, DestructionHandsOutTheSessionAndReleasesTheHandler) {
  RecordingHandler handler;
  auto box = morvane_ffi::client_create("warn", "");
  signed_in_client(engine_of(box));
  std::weak_ptr<morvane_ffi::HandlerSlot> slot;
  box->attach_event_handler(handler.bridge(slot));
  EXPECT_FALSE(slot.expired());
  auto stop = engine_of(box).open_shutdown_signal();
  box.reset();
  EXPECT_EQ(handler.sessions().size(), 1u);
  EXPECT_TRUE(slot.expired());
  EXPECT_TRUE(stop.borrow());
}

asio::awaitable<matrix::Result<int>> answer_after(std::chrono::milliseconds delay, int value) {
  co_await matrix::sleep_for(delay);
  co_return value;
}

TEST(CancellableWait, RunsTheWorkUntilTheEngineIsStopped) {
  auto box = morvane_ffi::client_create("warn", "");
  auto& engine = engine_of(box);

  // Before any sync start there is no stop signal to watch.
  auto plain = engine.block_on_cancellable(answer_after(0ms, 7));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, 7);

  engine.open_shutdown_signal();
  auto quick = engine.block_on_cancellable(answer_after(1ms, 8));
  ASSERT_TRUE(quick.ok());
  EXPECT_EQ(*quick, 8);

  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    box->request_stop();
  });
  auto stopped = engine.block_on_cancellable(answer_after(1h, 9));
  stopper.join();
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message, "cancelled");

  // Once stopped, later waits give up at once.
  auto late = engine.block_on_cancellable(answer_after(1h, 10));
  ASSERT_FALSE(late.ok());
  EXPECT_TRUE(late.error().is_cancelled());
}

// How a job on the engine's runtime ended. Job handles must not outlive the
// runtime, so tests watch their jobs through this instead.
struct JobEnd {
  std::atomic<bool> ended{false};
  std::atomic<bool> failed{false};
};

struct MarkEnd {
  std::shared_ptr<JobEnd> end;
  ~MarkEnd() { end->ended = true; }
};

// A sync request that the server holds open, as a syncing engine has.
asio::awaitable<void> long_poll_sync(std::shared_ptr<matrix::ApiClient> api, std::shared_ptr<JobEnd> end) {
  MarkEnd mark{end};
  std::string method = "GET";
  std::string path = "/_matrix/client/v3/sync";
  matrix::QueryParams query{{"timeout", "30000"}};
  auto answer = co_await api->request_json(std::move(method), std::move(path), std::move(query));
  end->failed = !answer.ok();
}

asio::awaitable<void> sleep_long(std::shared_ptr<JobEnd> end) {
  MarkEnd mark{end};
  co_await matrix::sleep_for(1h);
}

// The teardown's longest waits are 10 s for a call and 15 s for the stores;
// an object without either must not come near them.
constexpr auto kPromptTeardown = 5s;

TEST(ClientFfi, DestroyingAnObjectThatNeverSignedInIsPrompt) {
  auto box = morvane_ffi::client_create("warn", "");
  const auto start = std::chrono::steady_clock::now();
  box.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptTeardown);
}

TEST(ClientFfi, DestroyingEndsWorkStillRunningOnTheRuntime) {
  matrix::testing::FaultServer server;
  server.on("/_matrix/client/v3/sync", matrix::testing::CannedResponse::slow(60s));
  auto box = morvane_ffi::client_create("warn", "");
  auto& engine = engine_of(box);
  auto client = signed_in_client(engine, server.url());

  auto sleeper = std::make_shared<JobEnd>();
  auto poll = std::make_shared<JobEnd>();
  engine.runtime().spawn(sleep_long(sleeper));
  engine.runtime().spawn(long_poll_sync(client->api_ptr(), poll));
  client.reset();
  while (server.hits("/_matrix/client/v3/sync") == 0) std::this_thread::sleep_for(5ms);

  const auto start = std::chrono::steady_clock::now();
  box.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptTeardown);
  EXPECT_TRUE(sleeper->ended);
  EXPECT_TRUE(poll->ended);
  EXPECT_TRUE(poll->failed);
}

TEST(EngineFaultDeathTest, AnExceptionInAnInterfaceCallEndsTheProcessNamingTheCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(guard_ffi("user_id", []() -> std::string { throw std::logic_error("broken invariant"); }),
               "\\[morvane\\] engine fault in user_id: broken invariant");
}

TEST(EngineFaultDeathTest, DestroyingOnAnEngineThreadIsAFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto box = morvane_ffi::client_create("warn", "");
        auto* raw = box.release();
        auto& runtime = static_cast<ClientFfi&>(*raw).runtime();
        auto job = runtime.spawn([](morvane_ffi::ClientFfi* c) -> asio::awaitable<void> {
          morvane_ffi::ClientFfiDeleter{}(c);
          co_return;
        }(raw));
        (void)job.wait();
      },
      "engine fault in ClientFfi teardown: engine object destroyed on an engine thread");
}

// Logging is process-wide, so this runs in a process of its own with every
// target at trace level.
TEST(SecretsDeathTest, TokensNeverReachTheLog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::testing::internal::CaptureStderr();
        {
          RecordingHandler handler(/*throws=*/true);
          auto box = morvane_ffi::client_create("trace", "trace,matrix::http=trace");
          signed_in_client(engine_of(box));
          std::weak_ptr<morvane_ffi::HandlerSlot> slot;
          box->attach_event_handler(handler.bridge(slot));
          (void)box->export_session();
          box->request_stop();
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        const bool clean = log.find(kAccess) == std::string::npos && log.find(kRefresh) == std::string::npos;
        // The throwing handler's line proves the log was captured at all; it
        // must not quote the exception, which carries the session.
        const bool captured = log.find("on_session_refreshed threw") != std::string::npos;
        std::exit(clean && captured ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
