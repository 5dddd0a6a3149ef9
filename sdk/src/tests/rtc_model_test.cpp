#include <gtest/gtest.h>

#include <string>

#include "client/rtc/model.hpp"

namespace morvane_sdk_ffi::client::rtc {
namespace {

using nlohmann::json;

TEST(RtcModel, MemberContentsReadByTheSharedRules) {
  struct Case {
    const char* what;
    json content;
    bool readable;
  };
  const Case cases[] = {
      {"only a member id", {{"member", {{"id", "A"}}}}, true},
      {"no member", {{"slot_id", "m.call#room"}}, false},
      {"membership left is no word of ours", {{"member", {{"id", "A"}, {"membership", "left"}}}}, false},
      {"membership leave", {{"member", {{"id", "A"}, {"membership", "leave"}}}}, true},
      {"membership null", {{"member", {{"id", "A"}, {"membership", nullptr}}}}, false},
      {"empty transports", {{"member", {{"id", "A"}}}, {"transports", json::object()}}, true},
      {"published null", {{"member", {{"id", "A"}}}, {"transports", {{"published", nullptr}}}}, false},
      {"optional null", {{"member", {{"id", "A"}}}, {"application", nullptr}}, true},
      {"application without type", {{"member", {{"id", "A"}}}, {"application", {{"intent", "m.video"}}}}, false},
      {"leave reason code missing", {{"member", {{"id", "A"}}}, {"leave_reason", {{"reason", "x"}}}}, false},
      {"slot id a number", {{"member", {{"id", "A"}}}, {"slot_id", 3}}, false},
      {"not an object", json::array({1}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_member_content(c.content).has_value(), c.readable) << c.what;

  auto plain = read_member_content({{"member", {{"id", "A"}}}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->slot_id, "");
  EXPECT_TRUE(plain->member.join);
  EXPECT_FALSE(plain->application || plain->transports || plain->leave_reason || plain->sticky_key ||
               plain->msc4354_sticky_key);

  auto full = read_member_content({{"slot_id", "m.call#room"},
                                   {"member", {{"id", "M"}, {"user_id", "@a:hs"}, {"device_id", "D"}}},
                                   {"application", {{"type", "m.call"}, {"m.call.intent", "video"}}},
                                   {"transports", {{"published", {{{"url", "wss://sfu"}}}}}},
                                   {"msc4354_sticky_key", "M"}});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->member.device_id, std::optional<std::string>("D"));
  EXPECT_EQ(full->application->call_intent, std::optional<std::string>("video"));
  EXPECT_FALSE(full->application->intent);
  ASSERT_EQ(full->transports->published.size(), 1u);
  EXPECT_EQ(full->transports->published[0].type, "");
  EXPECT_FALSE(transport_is_livekit(full->transports->published[0].type));
  EXPECT_FALSE(full->sticky_key);
  EXPECT_EQ(full->msc4354_sticky_key, std::optional<std::string>("M"));
}

TEST(RtcModel, SlotsReadOnlyTheirTwoStatusesAndWriteSorted) {
  auto open = read_slot_content({{"status", "open"}});
  ASSERT_TRUE(open);
  EXPECT_EQ(open->status, SlotStatus::Open);
  EXPECT_FALSE(open->application || open->encryption);
  EXPECT_FALSE(read_slot_content({{"status", "Open"}}));
  EXPECT_FALSE(read_slot_content(json::object()));
  EXPECT_FALSE(read_slot_content({{"status", "open"}, {"encryption", json::object()}}));

  SlotContent slot;
  slot.status = SlotStatus::Open;
  slot.application = AppRef{"m.call"};
  EXPECT_EQ(write_slot_content(slot).dump(), R"({"application":{"type":"m.call"},"status":"open"})");
  slot.encryption = EncryptionRef{"m.per_member"};
  auto back = read_slot_content(write_slot_content(slot));
  ASSERT_TRUE(back && back->encryption);
  EXPECT_EQ(back->encryption->kind, "m.per_member");
}

TEST(RtcModel, InvitationsNeedATargetAndTheirTimes) {
  const json base = {{"slot_id", "m.call#room"}, {"sender_ts", 1000}, {"lifetime", 90000}};
  auto nobody = base;
  nobody["m.mentions"] = json::object();
  auto read = read_invite_content(nobody);
  ASSERT_TRUE(read);
  auto status = read->validate();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "invite has no target in m.mentions");

  auto empty_user = base;
  empty_user["m.mentions"] = {{"user_ids", {""}}};
  EXPECT_TRUE(read_invite_content(empty_user)->validate().ok());

  auto no_lifetime = nobody;
  no_lifetime.erase("lifetime");
  EXPECT_FALSE(read_invite_content(no_lifetime));
  auto negative = nobody;
  negative["sender_ts"] = -1;
  EXPECT_FALSE(read_invite_content(negative));

  // The invitation we send is no call notification, and a withdrawal no invitation.
  auto invitation = base;
  invitation["m.mentions"] = {{"room", true}};
  invitation["sticky_key"] = "m.call#room";
  EXPECT_TRUE(read_invite_content(invitation));
  EXPECT_FALSE(read_notification_content(invitation));
  EXPECT_FALSE(read_invite_content({{"sticky_key", "m.call#room"}, {"msc4354_sticky_key", "m.call#room"}}));
}

TEST(RtcModel, DeclinesAndNotificationsRead) {
  EXPECT_FALSE(read_decline_content({{"m.relates_to", {{"event_id", "$e"}}}}));
  auto decline = read_decline_content({{"m.relates_to", {{"event_id", "$e"}, {"rel_type", "m.reference"}}}});
  ASSERT_TRUE(decline);
  EXPECT_EQ(decline->event_id, "$e");

  auto ring = read_notification_content(
      {{"notification_type", "ring"}, {"sender_ts", 5}, {"lifetime", 30000}, {"anything", "else"}});
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->notification_type, "ring");
  EXPECT_FALSE(ring->call_intent);
  EXPECT_FALSE(read_notification_content({{"notification_type", "ring"}, {"sender_ts", 1.5}, {"lifetime", 1}}));
}

TEST(RtcModel, StickyKeysAndLiveKitTransports) {
  EXPECT_EQ(sticky_key_of({{"sticky_key", 5}, {"msc4354_sticky_key", "k"}}), std::nullopt);
  EXPECT_EQ(sticky_key_of({{"msc4354_sticky_key", "k"}}), std::optional<std::string>("k"));
  EXPECT_EQ(sticky_key_of({{"sticky_key", "a"}, {"msc4354_sticky_key", "b"}}), std::optional<std::string>("a"));
  EXPECT_EQ(sticky_key_of(json("text")), std::nullopt);
  EXPECT_EQ(sticky_key_of(json::array()), std::nullopt);

  struct Case {
    const char* type;
    bool livekit;
  };
  const Case cases[] = {{"livekit", true},        {".livekit", true},  {"org.example.livekit", true},
                        {"LiveKit", false},       {"livekit2", false}, {"", false},
                        {"org.example.LiveKit", false}};
  for (const auto& c : cases) EXPECT_EQ(transport_is_livekit(c.type), c.livekit) << c.type;
}

TEST(RtcModel, CallNotificationBodies) {
  EXPECT_EQ(rtc_notification_body(true, 1700000000000, "video", "D").dump(),
            R"({"device_id":"D","lifetime":30000,"m.call.intent":"video","m.mentions":{"room":true},)"
            R"("notification_type":"ring","sender_ts":1700000000000})");
  auto plain = rtc_notification_body(false, 1, "", "D");
  EXPECT_EQ(plain["notification_type"], "notification");
  EXPECT_EQ(plain["m.mentions"], json::object());
  EXPECT_FALSE(plain.contains("m.call.intent"));
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::rtc
