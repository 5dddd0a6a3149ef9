#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "crypto_fake_server.hpp"
#include "matrix/base/undecrypted_events.hpp"
#include "matrix/crypto/encryption_sync.hpp"
#include "room_summary_fixture.hpp"

namespace matrix::room_summary_test {
namespace {

using crypto::DecryptionFailureCause;
using crypto::testing::FakeKeyServer;
using crypto::testing::TestClock;
using crypto::testing::TestDevice;

constexpr const char* kAlice = "@alice:hs";

// What the timeline handlers were given, by handler.
struct Seen {
  std::vector<RoomTimelineEvent> messages_a;
  std::vector<RoomTimelineEvent> messages_b;
  std::vector<RoomTimelineEvent> encrypted;
  std::vector<VerificationRequestEvent> verification_requests;
};

// Alice sends into an encrypted room with a real encryption machine; our
// BaseClient ("@me:hs") decrypts with its own machine, counting the calls.
class EncryptedTimelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alice = crypto::testing::open_test_device(kAlice, "ALICE", clock);
    me = crypto::testing::open_test_device(kMe, "ME", clock);
    crypto::testing::settle(server, {&alice, &me});
    feed.base.set_room_event_decryptor([this](const std::string& room_id, const json& event) {
      ++decryptions[event.value("event_id", "")];
      return me->decrypt_room_event(room_id, event);
    });
    auto& handlers = feed.base.event_handlers();
    scoped.emplace_back(handlers.add_timeline_handler("m.room.message", false, [this](const RoomTimelineEvent& e) {
      seen.messages_a.push_back(e);
    }));
    scoped.emplace_back(handlers.add_timeline_handler("m.room.message", false, [this](const RoomTimelineEvent& e) {
      seen.messages_b.push_back(e);
    }));
    scoped.emplace_back(handlers.add_timeline_handler("m.room.encrypted", false, [this](const RoomTimelineEvent& e) {
      seen.encrypted.push_back(e);
    }));
    scoped.emplace_back(handlers.add_room_verification_request_handler(
        [this](const VerificationRequestEvent& e) { seen.verification_requests.push_back(e); }));
    feed.room({{"required_state",
                json::array({state("m.room.create", json::object()), state("m.room.encryption", {{"algorithm", "m.megolm.v1.aes-sha2"}}),
                             member(kMe, "join"), member(kAlice, "join")})}});
  }

  // Alice's message as the server delivers it. The first one of a session
  // puts its room key in our to-device inbox.
  json send(const std::string& body) {
    return crypto::testing::send_room_message(server, alice, kRoom, {kAlice, kMe}, body);
  }

  // Alice's event of any content, after send() shared the session.
  json encrypt(const std::string& event_id, json content) {
    auto encrypted = alice->encrypt_room_event(kRoom, "m.room.message", std::move(content));
    EXPECT_TRUE(encrypted.ok());
    return {{"event_id", event_id},        {"sender", kAlice},   {"origin_server_ts", clock.now_ms},
            {"room_id", kRoom},            {"type", "m.room.encrypted"}, {"content", encrypted.ok() ? *encrypted : json()},
            {"unsigned", {{"age", 7}}}};
  }

  // Our next to-device batch, as the sync hands it to the BaseClient.
  void receive_to_device() {
    std::vector<ToDeviceEvent> events;
    for (auto& decrypted : server.sync_into(*me)) events.push_back(crypto::to_device_event_of(std::move(decrypted)));
    // The key query a new sender's key asks for, so its device is known.
    server.flush(*me);
    feed.base.process_to_device(events);
  }

  void timeline(std::vector<json> events) { feed.room({{"timeline", json(std::move(events))}}); }

  TestClock clock;
  FakeKeyServer server;
  TestDevice alice;
  TestDevice me;
  SummaryFeed feed;
  std::map<std::string, int> decryptions;
  Seen seen;
  std::vector<ScopedEventHandler> scoped;
};

TEST_F(EncryptedTimelineTest, HandlersOfTheDecryptedTypeGetItOnceDecryptedWithTheOuterFields) {
  const json hello = send("hello");
  const json threaded = encrypt("$threaded", {{"msgtype", "m.text"},
                                              {"body", "in a thread"},
                                              {"m.mentions", {{"user_ids", {kMe}}}},
                                              {"m.relates_to", {{"rel_type", "m.thread"}, {"event_id", "$root"}}}});
  receive_to_device();
  timeline({hello, threaded});

  ASSERT_EQ(seen.messages_a.size(), 2u);
  const auto& first = seen.messages_a[0];
  EXPECT_EQ(first.type, "m.room.message");
  EXPECT_EQ(first.content["body"], "hello");
  EXPECT_EQ(first.event_id, hello["event_id"]);
  EXPECT_EQ(first.sender, kAlice);
  EXPECT_EQ(first.origin_server_ts, clock.now_ms);
  EXPECT_EQ(first.raw["room_id"], kRoom);
  ASSERT_TRUE(first.encrypted_raw);
  EXPECT_EQ(*first.encrypted_raw, hello);
  ASSERT_TRUE(first.encryption_info);
  EXPECT_EQ(first.encryption_info->sender_device, "ALICE");
  EXPECT_EQ(first.encryption_info->sender_curve25519_key, alice->identity_keys().curve25519);
  EXPECT_FALSE(first.decryption_failure);

  const auto& second = seen.messages_a[1];
  EXPECT_EQ(second.event_id, "$threaded");
  EXPECT_EQ(second.raw["unsigned"], (json{{"age", 7}}));
  // The relation travels in the clear and stays with the decrypted event.
  EXPECT_EQ(second.content["m.relates_to"], (json{{"rel_type", "m.thread"}, {"event_id", "$root"}}));
  EXPECT_EQ(second.content["body"], "in a thread");

  ASSERT_EQ(seen.messages_b.size(), 2u);
  EXPECT_EQ(seen.messages_b[1].raw, second.raw);
  EXPECT_TRUE(seen.encrypted.empty()) << "decrypted events are no longer encrypted ones";
  // Two handlers and the summary share one decryption per event.
  EXPECT_EQ(decryptions, (std::map<std::string, int>{{hello["event_id"].get<std::string>(), 1}, {"$threaded", 1}}));
  const auto info = feed.info();
  EXPECT_EQ(info.latest_event.remote["content"]["body"], "in a thread");
  EXPECT_EQ(info.unread.mentions, 1u) << "the mention inside the ciphertext counts";
}

TEST_F(EncryptedTimelineTest, AnUndecryptableEventReachesOnlyTheEncryptedHandlers) {
  struct Case {
    const char* name;
    bool key_received;
    bool altered;
    DecryptionFailureCause cause;
  };
  const Case cases[] = {
      {"no room key yet", false, false, DecryptionFailureCause::MissingRoomKey},
      {"altered ciphertext", true, true, DecryptionFailureCause::Tampered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen = {};
    json event = send(c.name);
    if (c.key_received) receive_to_device();
    if (c.altered) {
      std::string& text = event["content"]["ciphertext"].get_ref<std::string&>();
      text[text.size() / 2] = text[text.size() / 2] == 'A' ? 'B' : 'A';
    }
    timeline({event});
    EXPECT_TRUE(seen.messages_a.empty());
    EXPECT_TRUE(seen.messages_b.empty());
    ASSERT_EQ(seen.encrypted.size(), 1u);
    EXPECT_EQ(seen.encrypted[0].raw, event);
    ASSERT_TRUE(seen.encrypted[0].decryption_failure);
    EXPECT_EQ(seen.encrypted[0].decryption_failure->cause, c.cause);
    EXPECT_FALSE(seen.encrypted[0].encryption_info);
    EXPECT_EQ(feed.info().latest_event.remote["type"], "m.room.encrypted");
    // Key in the inbox for the next case: the cases must not share a session.
    receive_to_device();
    alice->discard_room_key(kRoom);
  }
}

TEST_F(EncryptedTimelineTest, AKeyArrivingLaterDecryptsTheWaitingEventsOnce) {
  const json late = send("late");
  const std::string id = late["event_id"];
  const json mention = encrypt("$mention", {{"msgtype", "m.text"}, {"body", "hey"}, {"m.mentions", {{"user_ids", {kMe}}}}});
  timeline({late, mention});
  ASSERT_EQ(seen.encrypted.size(), 2u);
  EXPECT_EQ(feed.info().latest_event.remote["type"], "m.room.encrypted");
  EXPECT_EQ(feed.info().unread, (UnreadCounts{2, 2, 0})) << "the mention is still hidden";
  auto notices = feed.base.subscribe_room_info_updates();
  auto cache = feed.base.subscribe_event_cache_updates();

  receive_to_device();
  ASSERT_EQ(seen.messages_a.size(), 2u);
  EXPECT_EQ(seen.messages_a[0].event_id, id);
  EXPECT_EQ(seen.messages_a[0].content["body"], "late");
  EXPECT_TRUE(seen.messages_a[0].encryption_info);
  EXPECT_EQ(seen.messages_a[1].event_id, "$mention");
  EXPECT_EQ(seen.messages_b.size(), 2u);
  EXPECT_EQ(decryptions, (std::map<std::string, int>{{id, 2}, {"$mention", 2}}));
  const auto info = feed.info();
  EXPECT_EQ(info.latest_event.remote["type"], "m.room.message");
  EXPECT_EQ(info.latest_event.remote["content"]["body"], "hey");
  EXPECT_EQ(info.unread, (UnreadCounts{2, 2, 1}));

  auto notice = notices.try_receive();
  ASSERT_TRUE(notice);
  ASSERT_EQ(notice->index(), 0u);
  EXPECT_EQ(std::get<0>(*notice).room_id, kRoom);
  EXPECT_TRUE(std::get<0>(*notice).reasons & kRoomUpdateLatestEvent);
  EXPECT_TRUE(std::get<0>(*notice).reasons & kRoomUpdateReadReceipt) << "the counts changed";
  auto update = cache.try_receive();
  ASSERT_TRUE(update);
  ASSERT_EQ(update->index(), 0u);
  EXPECT_EQ(std::get<0>(*update).late_decrypted_event_ids, (std::vector<std::string>{id, "$mention"}));

  // The same key once more (a second copy, a re-sent batch): nothing waits for it.
  feed.base.retry_decryption(kRoom, late["content"]["session_id"].get<std::string>());
  EXPECT_EQ(seen.messages_a.size(), 2u);
  EXPECT_EQ(decryptions[id], 2);
}

TEST_F(EncryptedTimelineTest, OnlyAKeyFromADeviceForTheWaitingSessionRetries) {
  const json waiting = send("waiting");
  const std::string id = waiting["event_id"];
  const std::string session = waiting["content"]["session_id"];
  timeline({waiting});
  ASSERT_EQ(decryptions[id], 1);

  struct Case {
    const char* name;
    const char* type;
    bool from_device;
    std::string room_id;
    std::string session_id;
    int decryptions_after;
  };
  const Case cases[] = {
      {"sent in the clear", "m.room_key", false, kRoom, session, 1},
      {"another session", "m.room_key", true, kRoom, "other-session", 1},
      {"another room", "m.room_key", true, "!other:hs", session, 1},
      {"another event type", "m.room_key_request", true, kRoom, session, 1},
      // Tried, still missing from the machine, so kept for the next key.
      {"the session's key", "m.room_key", true, kRoom, session, 2},
      {"a forwarded key", "m.forwarded_room_key", true, kRoom, session, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToDeviceEvent hint;
    hint.type = c.type;
    hint.sender = kAlice;
    hint.content = {{"room_id", c.room_id}, {"session_id", c.session_id}, {"algorithm", "m.megolm.v1.aes-sha2"}};
    if (c.from_device) hint.sender_curve25519_key = alice->identity_keys().curve25519;
    feed.base.process_to_device({hint});
    EXPECT_EQ(decryptions[id], c.decryptions_after);
    EXPECT_TRUE(seen.messages_a.empty());
  }
  receive_to_device();
  ASSERT_EQ(seen.messages_a.size(), 1u);
  EXPECT_EQ(seen.messages_a[0].content["body"], "waiting");
}

TEST_F(EncryptedTimelineTest, AnEventRedactedWhileWaitingStaysRedacted) {
  const json waiting = send("regretted");
  const std::string id = waiting["event_id"];
  timeline({waiting, {{"type", "m.room.redaction"}, {"event_id", "$redaction"}, {"sender", kAlice},
                      {"origin_server_ts", clock.now_ms}, {"redacts", id}, {"content", json::object()}}});
  receive_to_device();
  EXPECT_TRUE(seen.messages_a.empty());
  EXPECT_EQ(decryptions[id], 1);
  const auto latest = feed.info().latest_event.remote;
  EXPECT_EQ(latest["event_id"], id);
  EXPECT_TRUE(latest["unsigned"].contains("redacted_because"));
  EXPECT_EQ(latest["content"], json::object());
}

TEST_F(EncryptedTimelineTest, AFieldOfTheWrongTypeFailsItsEventNotTheSync) {
  json odd = send("odd");
  odd["origin_server_ts"] = "soon";
  const json fine = encrypt("$fine", {{"msgtype", "m.text"}, {"body", "fine"}});
  receive_to_device();
  timeline({odd, fine});
  ASSERT_EQ(seen.encrypted.size(), 1u);
  ASSERT_TRUE(seen.encrypted[0].decryption_failure);
  EXPECT_EQ(seen.encrypted[0].decryption_failure->cause, DecryptionFailureCause::Malformed);
  ASSERT_EQ(seen.messages_a.size(), 1u);
  EXPECT_EQ(seen.messages_a[0].content["body"], "fine");
}

TEST_F(EncryptedTimelineTest, AnEncryptedVerificationRequestReachesItsHandler) {
  send("opening the session");
  const json request = encrypt("$request", {{"msgtype", "m.key.verification.request"},
                                            {"body", "Alice wants to verify"},
                                            {"to", kMe},
                                            {"from_device", "ALICE"},
                                            {"methods", {"m.sas.v1"}}});
  receive_to_device();
  timeline({request});
  ASSERT_EQ(seen.verification_requests.size(), 1u);
  EXPECT_EQ(seen.verification_requests[0].flow_id, "$request");
  EXPECT_EQ(seen.verification_requests[0].sender, kAlice);
  EXPECT_EQ(seen.verification_requests[0].from_device, "ALICE");
  EXPECT_EQ(seen.verification_requests[0].room_id, kRoom);
}

TEST(UndecryptedEventsTest, KeepsEachEventOnceAndTheNewestWithinItsBound) {
  UndecryptedEvents held;
  auto event = [](int n) { return json{{"event_id", "$" + std::to_string(n)}, {"type", "m.room.encrypted"}}; };
  held.add(kRoom, "S", event(0));
  held.add(kRoom, "S", event(0));
  EXPECT_EQ(held.size(), 1u);
  held.add(kRoom, "", event(1));
  held.add(kRoom, "S", json{{"type", "m.room.encrypted"}});
  EXPECT_EQ(held.size(), 1u) << "without a session or an event id there is nothing to wait for";

  for (int n = 1; n <= static_cast<int>(UndecryptedEvents::kMaxEvents); ++n) held.add(kRoom, "S", event(n));
  EXPECT_EQ(held.size(), UndecryptedEvents::kMaxEvents);
  held.forget(kRoom, "$2");
  held.add("!other:hs", "S", event(5000));
  auto taken = held.take(kRoom, "S");
  ASSERT_EQ(taken.size(), UndecryptedEvents::kMaxEvents - 1);
  EXPECT_EQ(taken.front()["event_id"], "$1") << "the oldest, $0, went first";
  EXPECT_EQ(taken[1]["event_id"], "$3");
  EXPECT_EQ(taken.back()["event_id"], "$" + std::to_string(UndecryptedEvents::kMaxEvents));
  EXPECT_EQ(held.size(), 1u);
  EXPECT_EQ(held.take("!other:hs", "S").size(), 1u);
}

}  // namespace
}  // namespace matrix::room_summary_test
