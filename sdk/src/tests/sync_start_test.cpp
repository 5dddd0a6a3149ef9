#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/null_event_handler.hpp"
#include "client/activity/registry.hpp"
#include "client/activity/track.hpp"
#include "client/client_ffi.hpp"
#include "client/sync_handlers.hpp"
#include "client/sync_start.hpp"
#include "client/sync_supervisor.hpp"
#include "matrix/testing/eventually.hpp"
#include "matrix/runtime/watch.hpp"
#include "matrix/sync/sliding_sync_types.hpp"
#include "matrix/testing/fault_server.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"

namespace morvane_sdk_ffi::client {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using matrix::testing::CannedResponse;
using matrix::testing::FaultServer;

constexpr const char* kSyncPath = "/_matrix/client/unstable/org.matrix.simplified_msc3575/sync";
constexpr const char* kRoom = "!r:hs";

ClientFfi& engine_of(morvane_ffi::ClientFfiBox& box) { return static_cast<ClientFfi&>(*box); }

using matrix::testing::eventually;

CannedResponse hanging() { return CannedResponse::slow(10s, CannedResponse::json(200, {{"pos", "never"}})); }

// Records the sync errors and typing lines it is told.
class SyncRecorder : public morvane::testing::NullEventHandler {
 public:
  void on_sync_error(const std::string& code, const std::string& message, bool flag) override {
    std::lock_guard lock(mutex_);
    errors_.push_back(code + "|" + message + "|" + (flag ? "true" : "false"));
  }
  void on_typing_changed(const std::string& room_id, const std::vector<std::string>& names) override {
    std::string line = room_id + ":";
    for (const auto& n : names) line += " " + n;
    std::lock_guard lock(mutex_);
    typing_.push_back(line);
  }
  void on_verification_request(const std::string& flow_id, const std::string& user_id, const std::string& device_id,
                               bool incoming) override {
    std::lock_guard lock(mutex_);
    verifications_.push_back(flow_id + " " + user_id + " " + device_id + (incoming ? " incoming" : ""));
  }
  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  std::vector<std::string> verifications() {
    std::lock_guard lock(mutex_);
    return verifications_;
  }
  std::vector<std::string> typing() {
    std::lock_guard lock(mutex_);
    return typing_;
  }
  std::unique_ptr<morvane_ffi::EventHandlerBridge> bridge() {
    auto shared = std::make_shared<morvane_ffi::HandlerSlot>(this);
    slot = shared;
    return std::make_unique<morvane_ffi::EventHandlerBridge>(std::move(shared));
  }
  std::weak_ptr<morvane_ffi::HandlerSlot> slot;

 private:
  std::mutex mutex_;
  std::vector<std::string> errors_;
  std::vector<std::string> typing_;
  std::vector<std::string> verifications_;
};

std::optional<activity::Snapshot> job(std::string_view name) {
  for (auto& s : activity::snapshot())
    if (s.name == name) return s;
  return std::nullopt;
}

std::shared_ptr<matrix::Client> install_client(ClientFfi& engine, const std::string& homeserver, bool with_session) {
  matrix::ClientBuilder builder;
  builder.server_name_or_homeserver_url(homeserver).http_client(engine.http_client());
  auto client = engine.runtime().block_on(builder.build());
  EXPECT_TRUE(client.ok());
  if (!client.ok()) return nullptr;
  if (with_session) (*client)->api().set_session(matrix::Session{homeserver, "@me:hs", "DEV", "token", std::nullopt});
  engine.install_client(*client);
  return *client;
}

std::size_t job_count(ClientFfi& engine) {
  std::lock_guard lock(engine.sync_slots()->mutex);
  return engine.sync_slots()->jobs.size();
}

TEST(SyncStart, WithoutAClientTheSinkIsDestroyedAndNothingStarts) {
  SyncRecorder recorder;
  auto box = morvane_ffi::client_create("warn", "");
  box->start_sync(recorder.bridge());
  EXPECT_TRUE(recorder.slot.expired());
  EXPECT_EQ(job_count(engine_of(box)), 0u);
  EXPECT_FALSE(engine_of(box).handler_slot());
  EXPECT_TRUE(engine_of(box).take_handler_registrations().empty());
}

TEST(SyncStart, AServiceThatCannotBeBuiltIsReportedOnceAsSyncInit) {
  SyncRecorder recorder;
  auto box = morvane_ffi::client_create("warn", "");
  auto& engine = engine_of(box);
  // No session: the library refuses to build a sync service.
  install_client(engine, "https://hs.example", false);
  box->start_sync(recorder.bridge());

  const auto errors = recorder.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("sync_init|", 0), 0u) << errors[0];
  EXPECT_EQ(errors[0].substr(errors[0].size() - 6), "|false");
  // The jobs and handlers set up before the build stay until the stop: the
  // session watcher and the presence poller.
  EXPECT_EQ(job_count(engine), 2u);
  EXPECT_TRUE(eventually([] {
    auto poller = job("presence-poller");
    return poller && poller->category == "Sync" && poller->status == activity::kRunning;
  }));
  EXPECT_FALSE(engine.sync_slots()->service);
  auto handles = engine.take_handler_registrations();
  EXPECT_EQ(handles.size(), 3u);
  for (const auto& h : handles) h.remove();
  EXPECT_FALSE(recorder.slot.expired());
}

class SyncStartServerTest : public ::testing::Test {
 protected:
  SyncStartServerTest() { client = install_client(engine_of(box), server.url(), true); }

  FaultServer server;
  // Outlives the engine, which reports to it until its teardown ends.
  SyncRecorder recorder;
  morvane_ffi::ClientFfiBox box = morvane_ffi::client_create("warn", "");
  std::shared_ptr<matrix::Client> client;
};

TEST_F(SyncStartServerTest, AFullStartRunsTheJobsUnderSyncAndDeliversTyping) {
  const json member = {{"type", "m.room.member"},
                       {"state_key", "@bob:hs"},
                       {"sender", "@bob:hs"},
                       {"event_id", "$m"},
                       {"content", {{"membership", "join"}, {"displayname", "Bob"}}}};
  const json typing = {{"type", "m.typing"}, {"content", {{"user_ids", {"@bob:hs", "@me:hs", "@carol:hs"}}}}};
  const json answer = {{"pos", "1"},
                       {"rooms", {{kRoom, {{"required_state", json::array({member})}}}}},
                       {"extensions", {{"typing", {{"rooms", {{kRoom, typing}}}}}}}};
  // Every connection of the service gets the same answer, a little apart.
  server.on(kSyncPath, CannedResponse::slow(100ms, CannedResponse::json(200, answer)));

  box->start_sync(recorder.bridge());
  auto& engine = engine_of(box);
  // Three jobs of the service and the engine, eight watchers.
  EXPECT_GE(job_count(engine), 11u);
  EXPECT_TRUE(engine.sync_slots()->service);

  ASSERT_TRUE(eventually([] {
    auto s = job("sync-supervisor");
    return s && s->status == activity::kRunning && s->message == "running";
  }));
  for (const char* name : {"presence-poller", "ignore-list-call-refresh", "bot-commands-refresh", "sync-supervisor",
                           "session-watcher", "recovery-state-watcher", "backup-state-watcher", "imported-keys-watcher",
                           "room-list-state-watcher", "verification-state-watcher"}) {
    auto s = job(name);
    ASSERT_TRUE(s) << name;
    EXPECT_EQ(s->category, "Sync") << name;
    EXPECT_EQ(s->kind, "loop") << name;
    EXPECT_EQ(s->status, activity::kRunning) << name;
  }

  ASSERT_TRUE(eventually([&] { return !recorder.typing().empty(); }));
  EXPECT_EQ(recorder.typing()[0], "!r:hs: Bob carol");
  EXPECT_TRUE(recorder.errors().empty());
}

TEST_F(SyncStartServerTest, MessagesAndStickersReachTheNotificationPath) {
  const auto event = [](const char* id, const char* type, json content) {
    return json{{"type", type}, {"event_id", id}, {"sender", "@bob:hs"}, {"origin_server_ts", 5},
                {"content", std::move(content)}};
  };
  const json timeline = json::array(
      {event("$1", "m.room.message", {{"msgtype", "m.text"}, {"body", "hello"}}),
       event("$2", "m.room.message",
             {{"msgtype", "m.text"},
              {"body", "* hello!"},
              {"m.relates_to", {{"rel_type", "m.replace"}, {"event_id", "$1"}}}}),
       event("$3", "m.sticker", {{"body", "wave"}, {"url", "mxc://hs/wave"}})});
  const json answer = {{"pos", "1"}, {"rooms", {{kRoom, {{"timeline", timeline}}}}}};
  server.on_sequence(kSyncPath, {CannedResponse::json(200, answer), hanging()});
  std::mutex mutex;
  std::vector<std::string> shown;
  std::uint64_t start_ms = 0;
  engine_of(box).sync_slots()->notification_emitter = [&](const sync::NotificationContent& n,
                                                          const std::shared_ptr<SendHandler>& holder) {
    std::lock_guard lock(mutex);
    shown.push_back(n.room_id + " " + n.sender + " " + n.event_id + " " + n.body + (n.image ? " image" : ""));
    start_ms = n.sync_start_ms;
    EXPECT_TRUE(holder);
  };
  box->start_sync(recorder.bridge());
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return shown.size() >= 2;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(shown, (std::vector<std::string>{"!r:hs @bob:hs $1 hello", "!r:hs @bob:hs $3 wave image"}));
  EXPECT_GT(start_ms, 0u);
}

TEST_F(SyncStartServerTest, VerificationRequestsReachTheNewCallbackObject) {
  auto& engine = engine_of(box);
  sync::VerificationAdoptionHooks hooks;
  hooks.find_request = [](matrix::Client&, const std::string&, const std::string&) { return true; };
  engine.set_verification_hooks(hooks);
  // As the pre-sync leaves them: registered with the first callback object.
  SyncRecorder first;
  box->attach_event_handler(first.bridge());
  engine.register_verification_request_handler(client, engine.handler_slot());

  const json request = {{"type", "m.key.verification.request"},
                        {"sender", "@me:hs"},
                        {"content", {{"from_device", "OTHER"}, {"transaction_id", "tx1"}, {"methods", {"m.sas.v1"}}}}};
  const json answer = {{"pos", "1"},
                       {"extensions", {{"to_device", {{"next_batch", "t1"}, {"events", json::array({request})}}}}}};
  server.on_sequence(kSyncPath, {CannedResponse::json(200, answer), CannedResponse::json(200, answer), hanging()});
  box->start_sync(recorder.bridge());

  ASSERT_TRUE(eventually([&] { return !recorder.verifications().empty(); }));
  EXPECT_EQ(recorder.verifications()[0], "tx1 @me:hs OTHER incoming");
  EXPECT_TRUE(first.verifications().empty());
  // Message, sticker, typing, two call-membership types, two bot-command
  // description types, room membership, two verification kinds, account
  // data, the three call types' sticky feed, the legacy call invitation and
  // two ring types, each once.
  EXPECT_EQ(engine.take_handler_registrations().size(), 17u);
  // The client's transfers live on the engine's runtime: it goes first.
  client.reset();
  box.reset();
}

TEST_F(SyncStartServerTest, DestroyingTheEngineWhileSyncingEndsEverything) {
  server.on(kSyncPath, hanging());
  box->start_sync(recorder.bridge());
  ASSERT_TRUE(eventually([&] { return server.hits(kSyncPath) >= 1; }));
  ASSERT_TRUE(eventually([] {
    auto s = job("sync-supervisor");
    return s && s->status == activity::kRunning;
  }));
  // The client's transfers live on the engine's runtime: it goes first.
  client.reset();
  box.reset();
  EXPECT_TRUE(recorder.slot.expired());
  for (const char* name : {"presence-poller", "ignore-list-call-refresh", "sync-supervisor"})
    EXPECT_NE(job(name)->status, activity::kRunning) << name;
}

TEST_F(SyncStartServerTest, TheHandlersQueueCallRoomsAndRaiseTheImagePackFlag) {
  // The handlers alone: a running sync's room-list job would take the queued
  // rooms before the test could see them.
  const json call = {{"type", "org.matrix.msc3401.call.member"},
                     {"state_key", "_@bob:hs_DEV"},
                     {"sender", "@bob:hs"},
                     {"event_id", "$c"},
                     {"content", {{"application", "m.call"}, {"call_id", ""}}}};
  matrix::Channel<std::string> refresh;
  auto image_packs = std::make_shared<std::atomic<bool>>(false);
  auto handles = sync::register_call_member_handlers(*client, refresh);
  handles.push_back(sync::register_image_pack_handler(*client, image_packs));

  matrix::SlidingSyncResponse answer;
  answer.pos = "1";
  answer.rooms[kRoom].required_state = {call};
  answer.extensions.account_data = matrix::AccountDataExtension{};
  answer.extensions.account_data->global = {{{"type", "m.image_pack.rooms"}, {"content", json::object()}}};
  client->base().process_response(answer, false, "@me:hs");

  ASSERT_TRUE(eventually([&] { return refresh.size() > 0; }));
  EXPECT_EQ(refresh.try_receive(), std::optional<std::string>(kRoom));
  EXPECT_TRUE(eventually([&] { return image_packs->load(); }));
}

TEST_F(SyncStartServerTest, AChangedIgnoreListRequeuesOnlyRoomsWithCallActivity) {
  auto& rt = engine_of(box).runtime();
  const auto state_of = [](const char* type, json content) {
    // A live legacy membership: its four hours count from the event's time.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return json{{"type", type},     {"state_key", "_@bob:hs_DEV"}, {"sender", "@bob:hs"},
                {"event_id", "$s"}, {"origin_server_ts", now},     {"content", std::move(content)}};
  };
  matrix::SlidingSyncResponse rooms;
  rooms.pos = "1";
  rooms.rooms["!call:hs"].required_state = {
      state_of("org.matrix.msc3401.call.member", {{"application", "m.call"}, {"device_id", "DEV"}})};
  rooms.rooms["!quiet:hs"].required_state = {state_of("m.room.topic", {{"topic", "t"}})};
  client->base().process_response(rooms, false, "@me:hs");

  matrix::Channel<std::string> refresh;
  auto task = matrix::ScopedJob<void>(rt.spawn(sync::refresh_calls_on_ignore_list(client, refresh)));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(refresh.size(), 0u);

  matrix::SlidingSyncResponse ignore;
  ignore.pos = "2";
  ignore.extensions.account_data = matrix::AccountDataExtension{};
  ignore.extensions.account_data->global = {
      {{"type", "m.ignored_user_list"}, {"content", {{"ignored_users", {{"@troll:hs", json::object()}}}}}}};
  client->base().process_response(ignore, false, "@me:hs");
  ASSERT_TRUE(eventually([&] { return refresh.size() > 0; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh.try_receive(), std::optional<std::string>("!call:hs"));
}

// The supervisor alone, on a service whose retries are quick.
class SupervisorTest : public ::testing::Test {
 protected:
  SupervisorTest() {
    client = install_client(engine_of(box), server.url(), true);
    holder = std::make_shared<SendHandler>(recorder.bridge());
  }

  void run(matrix::SyncServiceOptions options) {
    options.offline_mode = true;
    options.with_encryption_sync = false;
    options.poll_timeout = 5s;
    auto built = matrix::SyncService::build(client, options);
    ASSERT_TRUE(built.ok());
    service = *built;
    auto& rt = engine_of(box).runtime();
    task = rt.spawn(activity::track(sync::kSupervisorJob, sync::kSyncCategory, activity::JobKind::Loop,
                                    sync::supervise_sync(service, stop.subscribe(), holder)));
  }

  void TearDown() override {
    stop.set(true);
    if (task.valid()) {
      EXPECT_TRUE(eventually([&] { return task.is_finished(); }));
    }
    if (service) (void)engine_of(box).runtime().block_on(stop_service());
  }

  asio::awaitable<matrix::Status> stop_service() {
    co_await service->stop();
    co_return matrix::Status{};
  }

  FaultServer server;
  SyncRecorder recorder;
  morvane_ffi::ClientFfiBox box = morvane_ffi::client_create("warn", "");
  std::shared_ptr<matrix::Client> client;
  std::shared_ptr<SendHandler> holder;
  matrix::Watch<bool> stop{false};
  std::shared_ptr<matrix::SyncService> service;
  matrix::JoinHandle<void> task;
};

TEST_F(SupervisorTest, AnOutageIsReportedOnceAndTheRecoveryShowsAsRunning) {
  const auto ok = [](const char* pos) { return CannedResponse::json(200, {{"pos", pos}}); };
  server.on_sequence(kSyncPath, {ok("1"), CannedResponse::dropped(), CannedResponse::dropped(),
                                 CannedResponse::dropped(), ok("2"), hanging()});
  matrix::SyncServiceOptions options;
  options.offline_retry_initial = 150ms;
  options.offline_retry_max = 150ms;
  run(options);

  ASSERT_TRUE(eventually([&] { return !recorder.errors().empty(); }));
  ASSERT_TRUE(eventually([&] { return service->state().kind == matrix::SyncServiceState::Kind::Running &&
                                      server.hits(kSyncPath) >= 6; }));
  ASSERT_TRUE(eventually([] { return job("sync-supervisor")->message == "running"; }));
  EXPECT_EQ(recorder.errors(),
            (std::vector<std::string>{"sync_offline|Lost contact with server; retrying\u2026|false"}));
  EXPECT_EQ(job("sync-supervisor")->status, activity::kRunning);
}

TEST_F(SupervisorTest, AnErrorIsReportedWithItsTextAndKeptInTheRegistry) {
  server.on_sequence(kSyncPath, {CannedResponse::matrix_error(403, "M_FORBIDDEN", "go away")});
  run({});
  ASSERT_TRUE(eventually([&] { return !recorder.errors().empty(); }));
  const auto errors = recorder.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("sync_error|", 0), 0u);
  EXPECT_NE(errors[0].find("go away"), std::string::npos) << errors[0];
  auto s = job("sync-supervisor");
  ASSERT_TRUE(s);
  EXPECT_NE(s->message.find("go away"), std::string::npos) << s->message;
}

TEST_F(SupervisorTest, TheStopSignalEndsTheJob) {
  server.on(kSyncPath, hanging());
  run({});
  ASSERT_TRUE(eventually([&] { return server.hits(kSyncPath) >= 1; }));
  EXPECT_FALSE(task.is_finished());
  stop.set(true);
  EXPECT_TRUE(eventually([&] { return task.is_finished(); }));
}

TEST_F(SupervisorTest, ASignalWithoutSendersEndsTheJobAsAStopDoes) {
  server.on(kSyncPath, hanging());
  run({});
  ASSERT_TRUE(eventually([&] { return server.hits(kSyncPath) >= 1; }));
  stop.close();
  EXPECT_TRUE(eventually([&] { return task.is_finished(); }));
}

TEST(SyncStateReports, OfflineSpellsAreReportedOnceAndErrorsEachTime) {
  using State = matrix::SyncServiceState;
  SyncRecorder recorder;
  SendHandler holder(recorder.bridge());
  // The registry takes details and errors only for a job that has run.
  auto run = activity::begin(sync::kSupervisorJob, sync::kSyncCategory, activity::JobKind::Loop);
  sync::SyncStateReports reports;
  const std::string offline = "sync_offline|Lost contact with server; retrying\u2026|false";

  struct Step {
    State state;
    std::vector<std::string> errors;  // all reports so far
    std::string message;              // the job's registry message after the step
  };
  const std::vector<Step> steps = {
      {State::running(), {}, "running"},
      {State::offline(), {offline}, "offline, retrying"},
      {State::offline(), {offline}, "offline, retrying"},
      {State::idle(), {offline}, "offline, retrying"},
      {State::running(), {offline}, "running"},
      {State::offline(), {offline, offline}, "offline, retrying"},
      {State::failed("boom"), {offline, offline, "sync_error|boom|false"}, "boom"},
      {State::failed("bang"), {offline, offline, "sync_error|boom|false", "sync_error|bang|false"}, "bang"},
      {State::terminated(), {offline, offline, "sync_error|boom|false", "sync_error|bang|false"}, "bang"},
      {State::running(), {offline, offline, "sync_error|boom|false", "sync_error|bang|false"}, "running"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    reports.on_state(steps[i].state, holder);
    EXPECT_EQ(recorder.errors(), steps[i].errors) << "step " << i;
    EXPECT_EQ(job("sync-supervisor")->message, steps[i].message) << "step " << i;
  }
}

// --- the handlers' own rules ---

matrix::RoomTimelineEvent timeline_event(std::string type, json content) {
  matrix::RoomTimelineEvent e;
  e.room_id = kRoom;
  e.type = std::move(type);
  e.event_id = "$e";
  e.sender = "@bob:hs";
  e.origin_server_ts = 42;
  e.content = std::move(content);
  e.raw = {{"type", e.type}, {"content", e.content}};
  return e;
}

TEST(SyncHandlers, MessagesNotifyOnlyForTheirTypesWithATrimmedBody) {
  struct Case {
    const char* what;
    json content;
    std::optional<std::string> body;
  };
  const std::vector<Case> cases = {
      {"text", {{"msgtype", "m.text"}, {"body", " \u00a0hello\u3000\n"}}, "hello"},
      {"notice", {{"msgtype", "m.notice"}, {"body", "n"}}, "n"},
      {"edit",
       {{"msgtype", "m.text"}, {"body", "* hi"}, {"m.relates_to", {{"rel_type", "m.replace"}, {"event_id", "$x"}}}},
       std::nullopt},
      {"location", {{"msgtype", "m.location"}, {"body", "here"}}, std::nullopt},
      {"server notice", {{"msgtype", "m.server_notice"}, {"body", "x"}}, std::nullopt},
      {"verification request", {{"msgtype", "m.key.verification.request"}, {"body", "x"}}, std::nullopt},
      {"custom", {{"msgtype", "org.example.custom"}, {"body", "x"}}, std::nullopt},
      {"white space only", {{"msgtype", "m.text"}, {"body", " \t\u2003 "}}, std::nullopt},
      {"forward",
       {{"msgtype", "m.text"},
        {"body", "outer"},
        {"org.matrix.msc4553.forwarded", {{"content", {{"msgtype", "m.text"}, {"body", " inner "}}}}}},
       "inner"},
      {"forward under the older key",
       {{"msgtype", "m.text"},
        {"body", "outer"},
        {"com.famedly.app.forwarded", {{"content", {{"msgtype", "m.notice"}, {"body", "old"}}}}}},
       "old"},
      {"forward key only in the text", {{"msgtype", "m.text"}, {"body", "see com.famedly.app.forwarded"}},
       "see com.famedly.app.forwarded"},
      {"forward without a message inside",
       {{"msgtype", "m.text"}, {"body", "outer"}, {"org.matrix.msc4553.forwarded", {{"content", {{"body", "x"}}}}}},
       "outer"},
      {"forward of a blank message",
       {{"msgtype", "m.text"},
        {"body", "outer"},
        {"org.matrix.msc4553.forwarded", {{"content", {{"msgtype", "m.text"}, {"body", "  "}}}}}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto n = sync::message_notification(timeline_event("m.room.message", c.content), 7);
    ASSERT_EQ(n.has_value(), c.body.has_value()) << c.what;
    if (!n) continue;
    EXPECT_EQ(n->body, *c.body) << c.what;
    EXPECT_EQ(n->room_id, kRoom);
    EXPECT_EQ(n->sender, "@bob:hs");
    EXPECT_EQ(n->sync_start_ms, 7u);
    EXPECT_FALSE(n->image) << c.what;
  }
}

TEST(SyncHandlers, TheForwardedBodyIsReadFromTheRawText) {
  EXPECT_EQ(sync::forwarded_notification_body(
                R"({"content":{"org.matrix.msc4553.forwarded":{"content":{"msgtype":"m.text","body":" hi "}}}})"),
            std::optional<std::string>("hi"));
  EXPECT_FALSE(sync::forwarded_notification_body(R"({"content":{"msgtype":"m.text","body":"plain"}})"));
  EXPECT_FALSE(sync::forwarded_notification_body(R"({"content":{"org.matrix.msc4553.forwarded":)"));
  EXPECT_FALSE(sync::forwarded_notification_body(R"({"content":{"com.famedly.app.forwarded":"not an object"}})"));
}

TEST(SyncHandlers, ImagesAndStickersCarryTheirSource) {
  auto image = sync::message_notification(
      timeline_event("m.room.message", {{"msgtype", "m.image"}, {"body", "cat.png"}, {"url", "mxc://hs/cat"}}), 0);
  ASSERT_TRUE(image && image->image);
  EXPECT_EQ(*image->image, "mxc://hs/cat");
  const json file = {{"url", "mxc://hs/enc"}, {"key", {{"k", "x"}}}};
  auto sticker = sync::sticker_notification(timeline_event("m.sticker", {{"body", " wave "}, {"file", file}}), 0);
  ASSERT_TRUE(sticker && sticker->image);
  EXPECT_EQ(sticker->body, "wave");
  EXPECT_EQ(*sticker->image, file);
  EXPECT_FALSE(sync::sticker_notification(timeline_event("m.sticker", {{"body", "  "}, {"url", "mxc://a/b"}}), 0));
}

TEST(SyncHandlers, TypingNamesSkipTheUserAndFallBackToTheLocalpart) {
  auto room = std::make_shared<matrix::Room>(kRoom);
  room->apply_state_event({{"type", "m.room.member"},
                           {"state_key", "@bob:hs"},
                           {"sender", "@bob:hs"},
                           {"content", {{"membership", "join"}, {"displayname", "Bob"}}}});
  matrix::TypingEvent e{kRoom, room, {"@carol:hs", "@me:hs", "@bob:hs"}};
  EXPECT_EQ(sync::typing_names(e, std::string("@me:hs")), (std::vector<std::string>{"carol", "Bob"}));
  EXPECT_EQ(sync::typing_names(e, std::nullopt), (std::vector<std::string>{"carol", "me", "Bob"}));
  matrix::TypingEvent only_me{kRoom, room, {"@me:hs"}};
  EXPECT_TRUE(sync::typing_names(only_me, std::string("@me:hs")).empty());
}

TEST(SyncHandlers, OnlyImagePackAccountDataRaisesTheFlag) {
  for (const char* type : {"m.image_pack.rooms", "im.ponies.emote_rooms", "im.ponies.user_emotes"})
    EXPECT_TRUE(sync::is_image_pack_account_data(type)) << type;
  for (const char* type : {"m.direct", "m.image_pack", "im.ponies.room_emotes", ""})
    EXPECT_FALSE(sync::is_image_pack_account_data(type)) << type;
}

TEST(SyncHandlers, CallActivityNeedsAMembership) {
  auto member = [](const char* type, json content) {
    return json{{"type", type}, {"state_key", "_@bob:hs_DEV"}, {"sender", "@bob:hs"}, {"content", content}};
  };
  struct Case {
    const char* what;
    std::vector<json> events;
    bool active;
  };
  const std::vector<Case> cases = {
      {"none", {}, false},
      {"left (empty content)", {member("org.matrix.msc3401.call.member", json::object())}, false},
      {"session form", {member("org.matrix.msc3401.call.member", {{"application", "m.call"}})}, true},
      {"stable type", {member("m.call.member", {{"application", "m.call"}})}, true},
      {"legacy, empty list", {member("org.matrix.msc3401.call.member", {{"memberships", json::array()}})}, false},
      {"legacy, one device",
       {member("org.matrix.msc3401.call.member", {{"memberships", json::array({{{"device_id", "D"}}})}})},
       true},
  };
  for (const auto& c : cases) {
    matrix::Room room(kRoom);
    for (const auto& e : c.events) room.apply_state_event(e);
    EXPECT_EQ(sync::room_has_call_activity(room), c.active) << c.what;
  }
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
