#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/notifications/emit_notification.hpp"
#include "client/sync_handlers.hpp"
#include "matrix/sync/sliding_sync_types.hpp"
#include "sync_background_fixture.hpp"

namespace morvane_sdk_ffi::client::media {
namespace {

using matrix::testing::CannedResponse;
using matrix::testing::FaultServer;
using nlohmann::json;
using testing::eventually;
using testing::SignedInEngine;

constexpr const char* kMe = "@alice:hs.example";
constexpr const char* kBob = "@bob:hs.example";
constexpr const char* kDm = "!dm:hs.example";
constexpr const char* kGroup = "!group:hs.example";
constexpr std::uint64_t kStart = 1'000'000;

struct Shown {
  std::string room_id, room_name, sender_name, body;
  bool highlight = false;
  std::string avatar, image, event_id;
};

class NotificationRecorder : public morvane::testing::NullEventHandler {
 public:
  void on_notification(const std::string& room_id, const std::string& room_name, const std::string& sender_name,
                       const std::string& body, bool highlight, const std::vector<std::uint8_t>& avatar,
                       const std::vector<std::uint8_t>& image, const std::string& event_id) override {
    std::lock_guard lock(mutex_);
    shown_.push_back({room_id, room_name, sender_name, body, highlight, std::string(avatar.begin(), avatar.end()),
                      std::string(image.begin(), image.end()), event_id});
  }
  std::vector<Shown> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(shown_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Shown> shown_;
};

json state(const std::string& type, const std::string& key, json content, const std::string& sender = kMe) {
  return {{"type", type},           {"state_key", key},  {"sender", sender}, {"event_id", "$s-" + type + key},
          {"origin_server_ts", 500}, {"content", std::move(content)}};
}

json member(const std::string& user, std::optional<std::string> name = std::nullopt,
            std::optional<std::string> avatar = std::nullopt) {
  json content = {{"membership", "join"}};
  if (name) content["displayname"] = *name;
  if (avatar) content["avatar_url"] = *avatar;
  return state("m.room.member", user, std::move(content), user);
}

json text_event(const std::string& id, const std::string& sender, const std::string& body, std::uint64_t ts,
                const std::string& msgtype = "m.text") {
  return {{"type", "m.room.message"}, {"event_id", id}, {"sender", sender}, {"origin_server_ts", ts},
          {"content", {{"msgtype", msgtype}, {"body", body}}}};
}

json room(std::vector<json> required, std::int64_t joined, json extra = json::object()) {
  required.push_back(state("m.room.create", "", {{"room_version", "11"}}));
  json r = {{"initial", true}, {"membership", "join"}, {"required_state", required}, {"joined_count", joined},
            {"notification_count", 0}, {"highlight_count", 0}};
  r.update(extra);
  return r;
}

class EmitNotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.client);
    feed({{kDm, room({member(kMe, "Alice"), member(kBob, "Bob", "mxc://hs.example/bobav")}, 2,
                     {{"heroes", {{{"user_id", kBob}, {"displayname", "Bob"}}}}})},
          {kGroup, room({member(kMe, "Alice"), member(kBob, "Sam"), member("@sam:hs.example", "Sam"),
                         member("@nameless:hs.example"), state("m.room.name", "", {{"name", "Group"}})},
                        4)}});
  }

  void feed(const json& rooms, const json& extensions = json::object()) {
    json body = {{"pos", std::to_string(++pos_)}, {"rooms", rooms}, {"extensions", extensions}};
    auto parsed = matrix::parse_sliding_sync_response(body);
    ASSERT_TRUE(parsed.ok()) << parsed.error().describe();
    s.client->base().process_response(*parsed, false, kMe);
  }

  sync::NotificationContent content(const std::string& room_id, const json& event,
                                    std::optional<json> image = std::nullopt) {
    sync::NotificationContent c;
    c.room_id = room_id;
    c.room = s.client->get_room(room_id);
    c.sender = event["sender"];
    c.event_id = event["event_id"];
    c.origin_server_ts = event["origin_server_ts"];
    c.body = event["content"].value("body", "");
    c.raw = event;
    c.sync_start_ms = kStart;
    c.image = std::move(image);
    return c;
  }

  std::vector<Shown> emit(const std::string& room_id, const json& event, std::optional<json> image = std::nullopt) {
    auto ran = s.engine().runtime().block_on(emit_notification(s.client, content(room_id, event, std::move(image)), handler));
    EXPECT_TRUE(ran.ok());
    return recorder.take();
  }

  FaultServer server;
  SignedInEngine s{server.url()};
  NotificationRecorder recorder;
  std::shared_ptr<SendHandler> handler = std::make_shared<SendHandler>(
      std::make_unique<morvane_ffi::EventHandlerBridge>(std::make_shared<morvane_ffi::HandlerSlot>(&recorder)));
  int pos_ = 0;
};

TEST_F(EmitNotificationTest, NamesTheRoomAndTheSender) {
  const struct {
    const char* name;
    const char* room_id;
    json event;
    const char* room_name;
    const char* sender_name;
    bool highlight;
  } cases[] = {
      {"one-to-one", kDm, text_event("$1", kBob, "hi there", kStart), "Bob", "Bob", false},
      {"ambiguous display name", kGroup, text_event("$2", kBob, "hello all", kStart), "Group",
       "Sam (@bob:hs.example)", false},
      {"member without display name", kGroup, text_event("$3", "@nameless:hs.example", "hey", kStart), "Group",
       "nameless", false},
      {"sender not in the room", kGroup, text_event("$4", "@ghost:elsewhere.example", "boo", kStart), "Group", "ghost",
       false},
      {"our display name in the body", kGroup, text_event("$5", "@sam:hs.example", "Alice, look", kStart), "Group",
       "Sam (@sam:hs.example)", true},
  };
  for (const auto& c : cases) {
    auto shown = emit(c.room_id, c.event);
    ASSERT_EQ(shown.size(), 1u) << c.name;
    EXPECT_EQ(shown[0].room_id, c.room_id) << c.name;
    EXPECT_EQ(shown[0].room_name, c.room_name) << c.name;
    EXPECT_EQ(shown[0].sender_name, c.sender_name) << c.name;
    EXPECT_EQ(shown[0].body, c.event["content"]["body"]) << c.name;
    EXPECT_EQ(shown[0].highlight, c.highlight) << c.name;
    EXPECT_EQ(shown[0].event_id, c.event["event_id"]) << c.name;
  }
}

TEST_F(EmitNotificationTest, OwnAndNonNotifyingMessagesStaySilent) {
  const auto requests_before = server.all_requests().size();
  EXPECT_TRUE(emit(kDm, text_event("$own", kMe, "my words", kStart)).empty());
  EXPECT_TRUE(emit(kDm, text_event("$n", kBob, "build passed", kStart, "m.notice")).empty());
  json edit = text_event("$e", kBob, "* fixed", kStart);
  edit["content"]["m.relates_to"] = {{"rel_type", "m.replace"}, {"event_id", "$1"}};
  EXPECT_TRUE(emit(kDm, edit).empty());

  // The user mutes the group: a room rule without actions.
  const json rules = {{"global",
                       {{"room", {{{"rule_id", kGroup}, {"enabled", true}, {"actions", json::array()}}}},
                        {"underride",
                         {{{"rule_id", ".m.rule.message"},
                           {"enabled", true},
                           {"conditions", {{{"kind", "event_match"}, {"key", "type"}, {"pattern", "m.room.message"}}}},
                           {"actions", {"notify"}}}}}}}};
  feed(json::object(), {{"account_data", {{"global", {{{"type", "m.push_rules"}, {"content", rules}}}}}}});
  EXPECT_TRUE(emit(kGroup, text_event("$m", kBob, "anyone?", kStart)).empty());
  // Silence is decided before any picture is fetched.
  EXPECT_EQ(server.all_requests().size(), requests_before);
  EXPECT_EQ(emit(kDm, text_event("$d", kBob, "still here", kStart)).size(), 1u);
}

TEST_F(EmitNotificationTest, EventsFromBeforeTheSyncNeedUnreadCounts) {
  const struct {
    const char* name;
    std::uint64_t ts;
    std::int64_t notifications, highlights;
    bool shown;
  } cases[] = {
      {"earlier, room read", kStart - 1, 0, 0, false},
      {"earlier, one unread", kStart - 1, 1, 0, true},
      {"earlier, one unread mention", kStart - 1, 0, 1, true},
      {"at the start, room read", kStart, 0, 0, true},
  };
  for (const auto& c : cases) {
    feed({{kDm, {{"notification_count", c.notifications}, {"highlight_count", c.highlights}}}});
    EXPECT_EQ(emit(kDm, text_event("$old", kBob, "earlier words", c.ts)).size(), c.shown ? 1u : 0u) << c.name;
  }
}

TEST_F(EmitNotificationTest, AvatarIsTheRoomsElseTheSenders) {
  const std::string room_thumb = "/_matrix/client/v1/media/thumbnail/hs.example/roomav";
  const std::string bob_thumb = "/_matrix/client/v1/media/thumbnail/hs.example/bobav";
  server.on(bob_thumb, CannedResponse::text(200, "BOB"));
  // Without a room avatar: the sender's.
  auto shown = emit(kDm, text_event("$1", kBob, "hi", kStart));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].avatar, "BOB");

  feed({{kDm, {{"required_state", {state("m.room.avatar", "", {{"url", "mxc://hs.example/roomav"}})}}}}});
  const struct {
    const char* name;
    std::string room_avatar;
    std::string want;
  } cases[] = {
      {"room avatar wins", "ROOM", "ROOM"},
      {"room avatar at the cap", std::string(kNotificationMediaCap, 'r'), std::string(kNotificationMediaCap, 'r')},
      {"room avatar over the cap", std::string(kNotificationMediaCap + 1, 'r'), "BOB"},
      {"empty room avatar", "", "BOB"},
  };
  for (const auto& c : cases) {
    server.on(room_thumb, CannedResponse::text(200, c.room_avatar));
    shown = emit(kDm, text_event("$2", kBob, "hi", kStart));
    ASSERT_EQ(shown.size(), 1u) << c.name;
    EXPECT_TRUE(shown[0].avatar == c.want) << c.name;
  }
  auto requests = server.requests(room_thumb);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].target, room_thumb + "?width=512&height=512&method=scale&animated=false");

  // Neither avatar can be had: none, and still a notification.
  server.on(room_thumb, CannedResponse::matrix_error(404, "M_NOT_FOUND", "gone"));
  server.on(bob_thumb, CannedResponse::matrix_error(404, "M_NOT_FOUND", "gone"));
  shown = emit(kDm, text_event("$3", kBob, "hi", kStart));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].avatar.empty());
}

TEST_F(EmitNotificationTest, ImagesArePreviewedWithinTheCap) {
  server.on("/_matrix/client/v1/media/thumbnail/hs.example/pic", CannedResponse::text(200, "THUMB"));
  json image = text_event("$i", kBob, "photo.png", kStart, "m.image");
  auto shown = emit(kGroup, image, json("mxc://hs.example/pic"));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].image, "THUMB");

  // Encrypted: the whole file, decrypted (see the attachment test vector).
  server.on("/_matrix/client/v1/media/download/hs.example/enc",
            CannedResponse::text(200, std::string("\xba\x2c\xc9\xdf\x31\xbd\xae\xdf\x1e\xb4\x7a\xaf\x9d\x99\x4b\xc9"
                                                  "\x51\x30\xf9\xa1\xda\xf3\xab\xe0\x69",
                                                  25)));
  const json file = {{"url", "mxc://hs.example/enc"},
                     {"key", {{"kty", "oct"}, {"alg", "A256CTR"}, {"k", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"},
                              {"key_ops", {"encrypt", "decrypt"}}, {"ext", true}}},
                     {"iv", "8PHy8/T19vcAAAAAAAAAAA"},
                     {"hashes", {{"sha256", "nzPsfSLbb1qjo15bMAC+LthvJwsTCBziyH1yu4u/j3Y"}}},
                     {"v", "v2"}};
  shown = emit(kGroup, image, file);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].image, "a small picture, honestly");
  EXPECT_EQ(server.hits("/_matrix/client/v1/media/thumbnail/hs.example/enc"), 0u);

  // Too big: no image, the notification all the same.
  server.on("/_matrix/client/v1/media/download/hs.example/enc",
            CannedResponse::text(200, std::string(kNotificationMediaCap + 1, 'x')));
  shown = emit(kGroup, image, file);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].image.empty());

  // A text message fetches no image.
  const auto before = server.all_requests().size();
  shown = emit(kGroup, text_event("$t", kBob, "words", kStart));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].image.empty());
  EXPECT_EQ(server.all_requests().size(), before);
}

TEST_F(EmitNotificationTest, SyncedMessagesReachTheCallbackOnceEach) {
  auto handles = sync::register_notification_handlers(*s.client, handler, kStart,
                                                      notification_emitter(s.engine().runtime(), s.client));
  json edit = text_event("$edit", kBob, "* hi!", kStart + 2);
  edit["content"]["m.relates_to"] = {{"rel_type", "m.replace"}, {"event_id", "$hi"}};
  feed({{kDm, {{"timeline", {text_event("$hi", kBob, "  hi  ", kStart + 1), edit,
                              text_event("$own", kMe, "mine", kStart + 3)}}}}});
  std::vector<Shown> all;
  ASSERT_TRUE(eventually([&] {
    auto more = recorder.take();
    all.insert(all.end(), more.begin(), more.end());
    return !all.empty();
  }));
  // The tasks of the other two would have ended by now as well; give them a
  // moment to show up if they were wrongly let through.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto more = recorder.take();
  all.insert(all.end(), more.begin(), more.end());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].event_id, "$hi");
  EXPECT_EQ(all[0].body, "hi");
  for (const auto& h : handles) h.remove();
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::media
