#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "client/activity/registry.hpp"
#include "client/client_ffi.hpp"
#include "client/rtc/call_cells.hpp"
#include "client/rtc/sink.hpp"
#include "client/rtc/sticky.hpp"
#include "matrix/sync/sliding_sync_types.hpp"
#include "matrix/testing/eventually.hpp"
#include "matrix/testing/fault_server.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "tests/rtc_invitation_recorder.hpp"

namespace morvane_sdk_ffi::client {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using matrix::testing::CannedResponse;
using matrix::testing::eventually;
using matrix::testing::FaultServer;
using testing::InvitationRecorder;

constexpr const char* kSyncPath = "/_matrix/client/unstable/org.matrix.simplified_msc3575/sync";
constexpr const char* kOwn = "@rtc-me:hs";

ClientFfi& engine_of(morvane_ffi::ClientFfiBox& box) { return static_cast<ClientFfi&>(*box); }

json state(const char* type, const std::string& key, const std::string& sender, json content) {
  return {{"type", type},       {"state_key", key},
          {"sender", sender},   {"event_id", "$s" + std::string(type) + key},
          {"origin_server_ts", 1}, {"content", std::move(content)}};
}

json sticky(const char* type, const std::string& id, const std::string& sender, json content) {
  return {{"type", type},
          {"event_id", id},
          {"sender", sender},
          {"origin_server_ts", rtc::sticky::now_ms()},
          {"content", std::move(content)},
          {"msc4354_sticky", {{"duration_ms", 120000}}}};
}

class RtcSyncStartTest : public ::testing::Test {
 protected:
  RtcSyncStartTest() {
    // The sync itself stays quiet: the test feeds the client directly.
    server.on(kSyncPath, CannedResponse::slow(10s, CannedResponse::json(200, {{"pos", "never"}})));
    matrix::ClientBuilder builder;
    builder.server_name_or_homeserver_url(server.url()).http_client(engine().http_client());
    auto built = engine().runtime().block_on(builder.build());
    EXPECT_TRUE(built.ok());
    client = *built;
    client->api().set_session(matrix::Session{server.url(), kOwn, "MYDEV", "token", std::nullopt});
    engine().install_client(client);
  }

  ClientFfi& engine() { return engine_of(box); }

  void feed(const std::string& room_id, std::vector<json> required_state, std::vector<json> timeline) {
    matrix::SlidingSyncResponse answer;
    answer.pos = std::to_string(++pos);
    answer.rooms[room_id].required_state = std::move(required_state);
    answer.rooms[room_id].timeline = std::move(timeline);
    client->base().process_response(answer, false, kOwn);
  }

  // The invitation stores are process-wide: every run uses its own ids.
  static inline int runs = 0;
  const std::string run = std::to_string(++runs);
  FaultServer server;
  InvitationRecorder recorder;
  morvane_ffi::ClientFfiBox box = morvane_ffi::client_create("warn", "");
  std::shared_ptr<matrix::Client> client;
  int pos = 0;
};

TEST_F(RtcSyncStartTest, TheStartRegistersTheCallSinkHandlersAndInviteWatcher) {
  const auto before = engine().take_handler_registrations().size();
  EXPECT_EQ(before, 0u);
  box->start_sync(recorder.bridge());
  EXPECT_TRUE(engine().call_cells()->sink_registered.load());
  EXPECT_TRUE(rtc::sink_for_user(kOwn));
  ASSERT_TRUE(eventually([] {
    for (const auto& s : activity::snapshot())
      if (s.name == rtc::sticky::kInviteWatcherJob) return s.category == "Sync" && s.status == activity::kRunning;
    return false;
  }));

  // A ring from another member, as a plain timeline event, reaches the
  // application once, however often the sync repeats it.
  const json ring = {{"type", "org.matrix.msc4075.rtc.notification"},
                     {"event_id", "$plain-ring" + run},
                     {"sender", "@bob:hs"},
                     {"origin_server_ts", rtc::sticky::now_ms()},
                     {"content",
                      {{"notification_type", "ring"},
                       {"sender_ts", rtc::sticky::now_ms()},
                       {"lifetime", 30000},
                       {"m.call.intent", "audio"}}}};
  const json own_member = state("m.room.member", kOwn, kOwn, {{"membership", "join"}});
  feed("!plain" + run + ":hs", {own_member}, {ring});
  feed("!plain" + run + ":hs", {}, {ring});
  ASSERT_TRUE(eventually([&] { return !recorder.lines().empty(); }));
  std::this_thread::sleep_for(100ms);
  const auto lines = recorder.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("!plain" + run + ":hs|call#default|@bob:hs|audio|", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].rfind('|')), "|$plain-ring" + run);

  box->stop_sync();
  // The sink stays registered until logout; the handlers are gone.
  EXPECT_TRUE(rtc::sink_for_user(kOwn));
  feed("!plain" + run + ":hs", {}, {ring});
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(recorder.lines().size(), 1u);
  rtc::release_sync_sink(*engine().call_cells(), std::string(kOwn));
  EXPECT_FALSE(rtc::sink_for_user(kOwn));
}

TEST_F(RtcSyncStartTest, AStickyRingRingsUntilWeDeclineIt) {
  box->start_sync(recorder.bridge());
  const std::string room = "!sticky" + run + ":hs";
  const std::string ring_id = "$sticky-ring" + run;
  const json invitation = {{"slot_id", "m.call#room"},
                           {"sender_ts", rtc::sticky::now_ms()},
                           {"lifetime", 90000},
                           {"m.mentions", {{"room", true}}},
                           {"sticky_key", "m.call#room"},
                           {"msc4354_sticky_key", "m.call#room"}};
  feed(room,
       {state("m.room.member", kOwn, kOwn, {{"membership", "join"}}),
        state("m.room.member", "@bob:hs", "@bob:hs", {{"membership", "join"}}),
        state("m.room.power_levels", "", "@bob:hs", {{"users", {{"@bob:hs", 100}}}}),
        state("org.matrix.msc4143.rtc.slot", "m.call#room", "@bob:hs",
              {{"status", "open"}, {"application", {{"type", "m.call"}}}})},
       {sticky("org.matrix.msc4075.rtc.notification", ring_id, "@bob:hs", invitation)});
  ASSERT_TRUE(eventually([&] { return !recorder.lines().empty(); }));
  auto lines = recorder.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(room + "|m.call#room|@bob:hs||", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].rfind('|')), "|" + ring_id);

  // Our decline, from this or another device, ends it.
  feed(room, {},
       {sticky("org.matrix.msc4310.rtc.decline", "$decline" + run, kOwn,
               {{"m.relates_to", {{"event_id", ring_id}, {"rel_type", "m.reference"}}}, {"sticky_key", ring_id}})});
  ASSERT_TRUE(eventually([&] { return recorder.lines().size() >= 2; }));
  lines = recorder.lines();
  EXPECT_EQ(lines[1], room + "||||0|" + ring_id);
  box->stop_sync();
  rtc::release_sync_sink(*engine().call_cells(), std::string(kOwn));
}

TEST_F(RtcSyncStartTest, DestroyingTheEngineDropsItsOwnSinkButNotANewerOne) {
  box->start_sync(recorder.bridge());
  auto ours = rtc::sink_for_user(kOwn);
  ASSERT_TRUE(ours);
  ours.reset();
  client.reset();
  box.reset();
  EXPECT_FALSE(rtc::sink_for_user(kOwn));
  EXPECT_TRUE(recorder.slot.expired());

  // A second engine of the same user registered after the first one: the
  // first one's end leaves it alone.
  InvitationRecorder later;
  auto first = morvane_ffi::client_create("warn", "");
  rtc::CallCells other_cells;
  rtc::register_sync_sink(*engine_of(first).call_cells(), kOwn, std::make_shared<SendHandler>(recorder.bridge()));
  rtc::register_sync_sink(other_cells, kOwn, std::make_shared<SendHandler>(later.bridge()));
  first.reset();
  auto remaining = rtc::sink_for_user(kOwn);
  ASSERT_TRUE(remaining);
  remaining->on_invitation("!r:hs", "", "", "", 0, "$x");
  EXPECT_EQ(later.lines(), std::vector<std::string>{"!r:hs||||0|$x"});
  rtc::unregister_sink(kOwn);
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
