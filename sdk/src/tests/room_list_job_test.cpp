#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/room_list/invite_knock_records.hpp"
#include "client/room_list/room_list_job.hpp"
#include "client/room_list/room_record_builder.hpp"
#include "matrix/sync/sliding_sync_types.hpp"
#include "sync_background_fixture.hpp"

namespace morvane_sdk_ffi::client::room_list {
namespace {

using matrix::testing::FaultServer;
using nlohmann::json;
using testing::eventually;
using testing::SignedInEngine;

constexpr const char* kMe = "@alice:hs.example";

// Records the room-list deliveries.
class ListRecorder : public morvane::testing::NullEventHandler {
 public:
  void on_rooms_updated(const std::vector<morvane::RoomInfo>& rooms) override {
    std::lock_guard lock(mutex_);
    room_lists_.push_back(rooms);
  }
  void on_invites_updated(const std::vector<morvane::InviteInfo>& invites) override {
    std::lock_guard lock(mutex_);
    invite_lists_.push_back(invites);
  }
  void on_my_knocks_updated(const std::vector<morvane::KnockedRoomInfo>& knocks) override {
    std::lock_guard lock(mutex_);
    knock_lists_.push_back(knocks);
  }
  void on_account_prefs_updated(const std::string& prefs) override {
    std::lock_guard lock(mutex_);
    prefs_.push_back(prefs);
  }

  std::vector<std::vector<morvane::RoomInfo>> room_lists() {
    std::lock_guard lock(mutex_);
    return room_lists_;
  }
  std::size_t invite_passes() {
    std::lock_guard lock(mutex_);
    return invite_lists_.size();
  }
  std::vector<morvane::InviteInfo> last_invites() {
    std::lock_guard lock(mutex_);
    return invite_lists_.empty() ? std::vector<morvane::InviteInfo>{} : invite_lists_.back();
  }
  std::vector<morvane::KnockedRoomInfo> last_knocks() {
    std::lock_guard lock(mutex_);
    return knock_lists_.empty() ? std::vector<morvane::KnockedRoomInfo>{} : knock_lists_.back();
  }
  std::vector<std::string> prefs() {
    std::lock_guard lock(mutex_);
    return prefs_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<morvane::RoomInfo>> room_lists_;
  std::vector<std::vector<morvane::InviteInfo>> invite_lists_;
  std::vector<std::vector<morvane::KnockedRoomInfo>> knock_lists_;
  std::vector<std::string> prefs_;
};

json state(const std::string& type, const std::string& key, json content, const std::string& sender = kMe) {
  return {{"type", type}, {"state_key", key}, {"sender", sender}, {"event_id", "$s-" + type + key},
          {"origin_server_ts", 500}, {"content", std::move(content)}};
}

json joined(const std::string& user) { return state("m.room.member", user, {{"membership", "join"}}, user); }

json message(const std::string& id, const std::string& sender, const std::string& body, std::int64_t ts) {
  return {{"type", "m.room.message"}, {"event_id", id}, {"sender", sender}, {"origin_server_ts", ts},
          {"content", {{"msgtype", "m.text"}, {"body", body}}}};
}

// One sync answer, processed as the sync service would.
void feed(matrix::Client& client, const json& rooms, const json& extensions = json::object()) {
  static int pos = 0;
  json body = {{"pos", std::to_string(++pos)}, {"rooms", rooms}, {"extensions", extensions}};
  auto parsed = matrix::parse_sliding_sync_response(body);
  ASSERT_TRUE(parsed.ok()) << parsed.error().describe();
  client.base().process_response(*parsed, false, kMe);
}

json joined_room(const std::string& name, std::vector<json> extra_state, std::vector<json> timeline) {
  std::vector<json> required = {joined(kMe), joined("@bob:hs.example"),
                                state("m.room.name", "", {{"name", name}}),
                                state("m.room.create", "", {{"room_version", "11"}})};
  required.insert(required.end(), extra_state.begin(), extra_state.end());
  return {{"initial", true}, {"membership", "join"}, {"required_state", required}, {"timeline", timeline},
          {"joined_count", 2}};
}

struct JobHarness {
  explicit JobHarness(SignedInEngine& s) : engine(s) {
    auto bridge = std::make_unique<morvane_ffi::EventHandlerBridge>(std::make_shared<morvane_ffi::HandlerSlot>(&recorder));
    handler = std::make_shared<SendHandler>(std::move(bridge));
  }
  ~JobHarness() { stop(); }

  void start() {
    auto inputs = room_list_job_inputs(engine.client, handler, engine.engine().dm_counterparts(),
                                       engine.engine().backfill_previews(), engine.engine().app_cache_db(),
                                       stop_signal.subscribe(), refresh, nullptr);
    job = engine.engine().runtime().spawn(room_list_job(std::move(inputs)));
  }
  void stop() {
    stop_signal.set(true);
    if (job.valid()) (void)job.wait();
  }

  SignedInEngine& engine;
  ListRecorder recorder;
  std::shared_ptr<SendHandler> handler;
  matrix::Watch<bool> stop_signal{false};
  matrix::Channel<std::string> refresh;
  matrix::JoinHandle<void> job;
};

std::vector<std::string> ids(const std::vector<morvane::RoomInfo>& rooms) {
  std::vector<std::string> out;
  for (const auto& r : rooms) out.push_back(r.room_id);
  return out;
}

TEST(RoomListJob, BurstOfNoticesIsOneBatchAndOneList) {
  FaultServer server;
  SignedInEngine s(server.url());
  ASSERT_TRUE(s.client);
  feed(*s.client, {{"!a:hs.example", joined_room("A", {}, {message("$a0", "@bob:hs.example", "hi", 1000)})},
                   {"!b:hs.example", joined_room("B", {}, {message("$b0", "@bob:hs.example", "yo", 2000)})}});
  JobHarness h(s);
  h.start();
  // The initial pass sends the list unchecked.
  ASSERT_TRUE(eventually([&] { return h.recorder.prefs().size() == 1; }));
  ASSERT_EQ(h.recorder.room_lists().size(), 1u);
  EXPECT_EQ(ids(h.recorder.room_lists()[0]), (std::vector<std::string>{"!b:hs.example", "!a:hs.example"}));
  EXPECT_EQ(h.recorder.prefs()[0], "{}");

  // Twenty messages in quick succession: one batch, one list.
  for (int i = 1; i <= 20; ++i)
    feed(*s.client, {{"!a:hs.example", {{"timeline", json::array({message("$a" + std::to_string(i), "@bob:hs.example",
                                                                           "m" + std::to_string(i), 3000 + i)})}}}});
  ASSERT_TRUE(eventually([&] { return h.recorder.invite_passes() >= 2; }));
  h.stop();
  EXPECT_EQ(h.recorder.invite_passes(), 2u) << "initial pass and one batch";
  const auto lists = h.recorder.room_lists();
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(ids(lists[1]), (std::vector<std::string>{"!a:hs.example", "!b:hs.example"}));
  EXPECT_EQ(lists[1][0].latest_event_body, "m20");
  EXPECT_EQ(lists[1][0].last_activity_ms, 3020u);
  EXPECT_EQ(h.recorder.prefs().size(), 1u) << "unchanged preferences are not sent again";
}

TEST(RoomListJob, UnchangedBatchSendsNoSecondList) {
  FaultServer server;
  SignedInEngine s(server.url());
  ASSERT_TRUE(s.client);
  feed(*s.client, {{"!a:hs.example", joined_room("A", {}, {message("$a0", "@bob:hs.example", "hi", 1000)})}});
  JobHarness h(s);
  h.start();
  ASSERT_TRUE(eventually([&] { return h.recorder.invite_passes() == 1; }));
  // Each change check compares with the last list it sent; the first one
  // always sends, since the initial list is sent unchecked.
  h.refresh.send("!a:hs.example");
  ASSERT_TRUE(eventually([&] { return h.recorder.room_lists().size() == 2; }));
  h.refresh.send("!a:hs.example");
  h.refresh.send("!unknown:hs.example");
  feed(*s.client, {{"!a:hs.example", {{"timeline", json::array({message("$x", "@bob:hs.example", "new", 5000)})}}}});
  ASSERT_TRUE(eventually([&] { return h.recorder.room_lists().size() == 3; }));
  ASSERT_TRUE(eventually([&] { return h.recorder.invite_passes() == 2; }));
  h.stop();
  EXPECT_EQ(h.recorder.room_lists().size(), 3u);
}

TEST(RoomListJob, LeftRoomAndJoinedSuccessorLeaveTheList) {
  FaultServer server;
  SignedInEngine s(server.url());
  ASSERT_TRUE(s.client);
  feed(*s.client,
       {{"!old:hs.example", joined_room("Old", {}, {message("$o", "@bob:hs.example", "old", 1000)})},
        {"!gone:hs.example", joined_room("Gone", {}, {message("$g", "@bob:hs.example", "bye", 1500)})},
        {"!bidi:hs.example", joined_room("Evil\u202Egnp.exe", {}, {message("$e", "@bob:hs.example", "x", 1200)})}});
  JobHarness h(s);
  h.start();
  ASSERT_TRUE(eventually([&] { return h.recorder.invite_passes() == 1; }));
  auto first = h.recorder.room_lists().at(0);
  ASSERT_EQ(first.size(), 3u);
  for (const auto& r : first) {
    if (r.room_id == "!bidi:hs.example") {
      EXPECT_EQ(r.display_name, "Evilgnp.exe");
    }
  }

  // The old room is replaced by a room the user joins; another one is left.
  feed(*s.client,
       {{"!old:hs.example",
         {{"required_state", json::array({state("m.room.tombstone", "", {{"replacement_room", "!new:hs.example"},
                                                                        {"body", "upgraded"}})})}}},
        {"!new:hs.example",
         joined_room("New", {state("m.room.create", "", {{"room_version", "11"},
                                                         {"predecessor", {{"room_id", "!old:hs.example"}}}})},
                     {message("$n", "@bob:hs.example", "hello", 3000)})},
        {"!gone:hs.example",
         {{"membership", "leave"}, {"required_state", json::array({state("m.room.member", kMe, {{"membership", "leave"}})})}}}});
  ASSERT_TRUE(eventually([&] {
    auto lists = h.recorder.room_lists();
    return lists.size() >= 2 && ids(lists.back()) == std::vector<std::string>{"!new:hs.example", "!bidi:hs.example"};
  })) << ::testing::PrintToString(ids(h.recorder.room_lists().back()));
  h.stop();

  // The replaced room is still answered one by one, the left one is not.
  auto old = s.engine().room_info_by_id("!old:hs.example");
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0].successor_room_id, "!new:hs.example");
  EXPECT_EQ(old[0].successor_reason, "upgraded");
  EXPECT_TRUE(old[0].successor_joined);
  EXPECT_TRUE(s.engine().room_info_by_id("!gone:hs.example").empty());
  EXPECT_TRUE(s.engine().room_info_by_id("not a room id").empty());
  EXPECT_TRUE(s.engine().room_info_by_id("!unknown:hs.example").empty());
  auto fresh = s.engine().room_info_by_id("!new:hs.example");
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].predecessor_room_id, "!old:hs.example");
}

TEST(RoomRecordBuilder, FieldsFromTheLibrary) {
  FaultServer server;
  SignedInEngine s(server.url());
  ASSERT_TRUE(s.client);
  json topic = {{"topic", "plain"},
                {"m.topic", json::array({{{"mimetype", "text/plain"}, {"body", "plain"}},
                                         {{"mimetype", "text/html"}, {"body", "<b>rich</b>"}}})}};
  feed(*s.client,
       {{"!r:hs.example",
         joined_room("Room", {state("m.room.topic", "", topic), state("m.room.join_rule", "", {{"join_rule", "custom_rule"}}),
                              state("m.room.history_visibility", "", {{"history_visibility", "odd"}}),
                              state("m.room.guest_access", "", {{"guest_access", "can_join"}}),
                              state("m.room.encryption", "", {{"algorithm", "m.megolm.v1.aes-sha2"}}),
                              state("m.room.canonical_alias", "", {{"alias", "#r:hs.example"}})},
                     {message("$mine", kMe, "my own words", 4000)})},
        {"!space:hs.example",
         joined_room("Space", {state("m.room.create", "", {{"room_version", "11"}, {"type", "m.space"}}),
                               state("m.space.child", "!b:x", {{"via", {"x"}}}),
                               state("m.space.child", "!a:x", {{"via", {"x"}}}),
                               state("m.space.child", "!c:x", {{"via", json::array()}})},
                     {message("$sp", "@bob:hs.example", "in space", 100)})}},
       {{"account_data", {{"rooms", {{"!r:hs.example", json::array({{{"type", "m.tag"},
                                                                      {"content", {{"tags", {{"m.favourite", json::object()}}}}}}})}}}}}});
  auto room = s.engine().room_info_by_id("!r:hs.example");
  ASSERT_EQ(room.size(), 1u);
  const auto& r = room[0];
  EXPECT_EQ(r.display_name, "Room");
  EXPECT_EQ(r.topic, "plain");
  EXPECT_EQ(r.topic_html, "<b>rich</b>");
  EXPECT_EQ(r.join_rule, "");
  EXPECT_EQ(r.history_visibility, "shared");
  EXPECT_TRUE(r.guest_access);
  EXPECT_TRUE(r.is_encrypted);
  EXPECT_EQ(r.canonical_alias, "#r:hs.example");
  EXPECT_TRUE(r.is_favourite);
  EXPECT_FALSE(r.is_low_priority);
  EXPECT_EQ(r.latest_event_kind, "text");
  EXPECT_EQ(r.latest_event_body, "my own words");
  EXPECT_EQ(r.latest_event_sender_name, "") << "the user's own message names nobody";
  EXPECT_EQ(r.space_child_ids, "");

  auto space = s.engine().room_info_by_id("!space:hs.example");
  ASSERT_EQ(space.size(), 1u);
  EXPECT_TRUE(space[0].is_space);
  EXPECT_EQ(space[0].space_child_ids, "!a:x\x01!b:x");
  EXPECT_EQ(space[0].latest_event_body, "in space");
  EXPECT_EQ(space[0].latest_event_sender_name, "bob") << "no display name: the localpart";
}

TEST(RoomRecordBuilder, InvitesAndKnocksCarryTheirDetails) {
  FaultServer server;
  SignedInEngine s(server.url());
  ASSERT_TRUE(s.client);
  json invite_state = json::array(
      {{{"type", "m.room.name"}, {"state_key", ""}, {"sender", "@bob:hs.example"}, {"content", {{"name", "Party\u2067"}}}},
       {{"type", "m.room.member"}, {"state_key", "@bob:hs.example"}, {"sender", "@bob:hs.example"},
        {"content", {{"membership", "join"}, {"displayname", "Bob\u202E"}, {"avatar_url", "mxc://hs/bob"}}}},
       {{"type", "m.room.member"}, {"state_key", kMe}, {"sender", "@bob:hs.example"},
        {"content", {{"membership", "invite"}, {"reason", "come along"}}}}});
  json knock_state = json::array(
      {{{"type", "m.room.member"}, {"state_key", kMe}, {"sender", kMe},
        {"content", {{"membership", "knock"}, {"reason", "let me in"}}}}});
  feed(*s.client, {{"!inv:hs.example", {{"membership", "invite"}, {"invite_state", invite_state}}},
                   {"!knock:hs.example", {{"membership", "knock"}, {"invite_state", knock_state}}}});
  auto invites = s.engine().list_invites();
  ASSERT_EQ(invites.size(), 1u);
  EXPECT_EQ(invites[0].room_id, "!inv:hs.example");
  EXPECT_EQ(invites[0].room_name, "Party");
  EXPECT_EQ(invites[0].inviter_id, "@bob:hs.example");
  EXPECT_EQ(invites[0].inviter_name, "Bob");
  EXPECT_EQ(invites[0].inviter_avatar_url, "mxc://hs/bob");
  EXPECT_EQ(invites[0].reason, "come along");
  EXPECT_EQ(invites[0].invited_at_ms, 0u) << "stripped state carries no time";

  auto knocks = s.engine().list_my_knocks();
  ASSERT_EQ(knocks.size(), 1u);
  EXPECT_EQ(knocks[0].room_id, "!knock:hs.example");
  EXPECT_FALSE(knocks[0].room_name.empty());
  EXPECT_EQ(knocks[0].reason, "let me in");
  EXPECT_EQ(knocks[0].knocked_at_ms, 0u);
  EXPECT_TRUE(s.engine().room_info_by_id("!inv:hs.example").empty());
}

TEST(RoomRecordBuilder, QueriesWithoutClientAreEmpty) {
  auto box = morvane_ffi::client_create("warn", "");
  EXPECT_TRUE(box->room_info_by_id("!r:hs").empty());
  EXPECT_TRUE(box->list_invites().empty());
  EXPECT_TRUE(box->list_my_knocks().empty());
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::room_list
