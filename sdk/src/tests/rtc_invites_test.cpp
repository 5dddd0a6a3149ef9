#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "client/rtc/invites.hpp"
#include "client/rtc/model.hpp"
#include "client/rtc/session_handlers.hpp"
#include "matrix/base/sync_events.hpp"

namespace morvane_sdk_ffi::client::rtc::invites {
namespace {

using rtc::kDeclineEventType;
using rtc::kMemberEventType;
using rtc::kNotificationEventType;

using nlohmann::json;
using sticky::StickyEntry;

constexpr const char* kOwn = "@me:hs";
constexpr std::uint64_t kNow = 1'700'000'000'000;

json invite_content(json mentions = {{"room", true}}, std::uint64_t lifetime = 90000) {
  return {{"slot_id", "m.call#room"}, {"sender_ts", kNow}, {"lifetime", lifetime}, {"m.mentions", mentions},
          {"sticky_key", "m.call#room"}};
}

StickyEntry entry(const char* type, std::string id, std::string sender, json content, std::uint64_t origin = kNow,
                  std::uint64_t duration = 3600000) {
  StickyEntry e;
  e.event_id = std::move(id);
  e.sender = std::move(sender);
  e.event_type = type;
  e.content = std::move(content);
  e.origin_ts = origin;
  e.duration_ms = duration;
  return e;
}

StickyEntry ring(std::string id, std::string sender, json content = invite_content(), std::uint64_t origin = kNow) {
  return entry(kNotificationEventType, std::move(id), std::move(sender), std::move(content), origin);
}

// A room where everyone is joined and may ring it, nobody is ignored and
// the slot is open.
InviteInputs room_facts() {
  InviteInputs in;
  in.own_user_id = kOwn;
  in.is_joined = [](const std::string&) { return true; };
  in.slot_open = [](const std::string& s) { return same_slot(s, "m.call#room"); };
  in.may_notify_room = [](const std::string&) { return true; };
  in.is_ignored = [](const std::string&) { return false; };
  in.first_seen = [](const std::string&) -> std::optional<std::uint64_t> { return std::nullopt; };
  in.is_direct_target = [](const std::string&) { return false; };
  return in;
}

std::vector<std::string> ids(const std::vector<ActiveInvite>& invites) {
  std::vector<std::string> out;
  for (const auto& i : invites) out.push_back(i.event_id);
  return out;
}

TEST(RtcInvitations, OnlyLiveRingsFromOthersForUsCount) {
  const auto member_join = [](std::uint64_t origin) {
    return entry(kMemberEventType, "$own-join", kOwn,
                 {{"slot_id", "m.call#room"}, {"member", {{"id", "M"}}}, {"sticky_key", "M"}}, origin);
  };
  const auto member_leave = [](std::uint64_t origin) {
    return entry(kMemberEventType, "$own-leave", kOwn,
                 {{"slot_id", "m.call#room"}, {"member", {{"id", "M"}, {"membership", "leave"}}}}, origin);
  };
  const auto decline = [](const std::string& sender, const std::string& target) {
    return entry(kDeclineEventType, "$d", sender, {{"m.relates_to", {{"event_id", target}, {"rel_type", "m.reference"}}}});
  };
  struct Case {
    const char* what;
    std::vector<StickyEntry> entries;
    std::uint64_t now;
    bool rings;
  };
  const Case cases[] = {
      {"a ring from another member", {ring("$r", "@bob:hs")}, kNow, true},
      {"our own ring", {ring("$r", kOwn)}, kNow, false},
      {"a withdrawal", {ring("$r", "@bob:hs", {{"sticky_key", "m.call#room"}})}, kNow, false},
      {"mentions nobody", {ring("$r", "@bob:hs", invite_content(json::object()))}, kNow, false},
      {"mentions only others", {ring("$r", "@bob:hs", invite_content({{"user_ids", {"@x:hs"}}}))}, kNow, false},
      {"mentions us", {ring("$r", "@bob:hs", invite_content({{"user_ids", {kOwn}}}))}, kNow, true},
      {"expired: its lifetime passed", {ring("$r", "@bob:hs", invite_content({{"room", true}}, 60000))},
       kNow + 60000, false},
      {"a long lifetime rings two minutes at most", {ring("$r", "@bob:hs", invite_content({{"room", true}}, 600000))},
       kNow + 120000, false},
      {"declined by us", {ring("$r", "@bob:hs"), decline(kOwn, "$r")}, kNow, false},
      {"declined by someone else", {ring("$r", "@bob:hs"), decline("@carol:hs", "$r")}, kNow, true},
      {"answered: joined 4 s before the ring", {ring("$r", "@bob:hs"), member_join(kNow - 4000)}, kNow, false},
      {"not answered: joined 6 s before", {ring("$r", "@bob:hs"), member_join(kNow - 6000)}, kNow, true},
      {"answered: left after the ring", {ring("$r", "@bob:hs"), member_leave(kNow + 1)}, kNow + 2, false},
      {"not answered: left at its start", {ring("$r", "@bob:hs"), member_leave(kNow)}, kNow + 2, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(active_invites(c.entries, room_facts(), c.now).size(), c.rings ? 1u : 0u) << c.what;
}

TEST(RtcInvitations, RoomFactsFilterTheSenders) {
  auto facts = room_facts();
  facts.is_ignored = [](const std::string& u) { return u == "@troll:hs"; };
  facts.is_joined = [](const std::string& u) { return u != "@left:hs"; };
  facts.may_notify_room = [](const std::string& u) { return u != "@weak:hs"; };
  const std::vector<StickyEntry> entries = {ring("$1", "@troll:hs"), ring("$2", "@left:hs"), ring("$3", "@weak:hs"),
                                            ring("$4", "@ok:hs")};
  EXPECT_EQ(ids(active_invites(entries, facts, kNow)), std::vector<std::string>{"$4"});

  // In an encrypted room only what came encrypted counts.
  facts = room_facts();
  facts.room_encrypted = true;
  auto sealed = ring("$sealed", "@ok:hs");
  sealed.encrypted = true;
  EXPECT_EQ(ids(active_invites({ring("$clear", "@ok:hs"), sealed}, facts, kNow)), std::vector<std::string>{"$sealed"});
}

TEST(RtcInvitations, TimesCountFromFirstSightAndExpireWithTheEvent) {
  auto facts = room_facts();
  // Skewed ten minutes ahead: rings from when we first saw it.
  facts.first_seen = [](const std::string&) -> std::optional<std::uint64_t> { return kNow; };
  auto ahead = ring("$ahead", "@bob:hs", invite_content(), kNow + 600000);
  ahead.duration_ms = 3'600'000;
  auto found = active_invites({ahead}, facts, kNow + 1000);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].remaining_ms, 89000u);
  EXPECT_EQ(found[0].slot_id, "m.call#room");
  EXPECT_EQ(found[0].sender, "@bob:hs");
  // The sticky span ends it even while the ring would go on.
  auto short_lived = ring("$short", "@bob:hs");
  short_lived.duration_ms = 10000;
  EXPECT_TRUE(active_invites({short_lived}, room_facts(), kNow + 10000).empty());
}

TEST(RtcInvitations, OneRingPerInviterAndSlotAndAtMostEight) {
  auto upper = invite_content();
  upper["slot_id"] = "m.call#ROOM";
  auto found = active_invites({ring("$a", "@bob:hs", invite_content(), kNow), ring("$b", "@bob:hs", upper, kNow + 5)},
                              room_facts(), kNow + 10);
  EXPECT_EQ(ids(found), std::vector<std::string>{"$b"});
  found = active_invites({ring("$b", "@bob:hs"), ring("$a", "@bob:hs")}, room_facts(), kNow);
  EXPECT_EQ(ids(found), std::vector<std::string>{"$b"});

  auto facts = room_facts();
  facts.may_notify_room = [](const std::string&) { return false; };
  facts.is_direct_target = [](const std::string& u) { return u == "@u8:hs" || u == "@u9:hs"; };
  std::vector<StickyEntry> many;
  for (int i = 0; i < 10; ++i) {
    auto content = invite_content({{"user_ids", {kOwn}}});
    many.push_back(ring("$" + std::to_string(i), "@u" + std::to_string(i) + ":hs", content, kNow + i));
  }
  EXPECT_EQ(ids(active_invites(many, facts, kNow + 20)),
            (std::vector<std::string>{"$0", "$1", "$2", "$3", "$4", "$5", "$8", "$9"}));
}

TEST(RtcInvitations, ChangesFirstSightAndClaims) {
  auto [changes, current] =
      diff_invites({"A", "B"}, {ActiveInvite{"B", "@b:hs", "m.call#room", 1}, ActiveInvite{"C", "@c:hs", "s", 2}});
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(std::get<Ended>(changes[0]).event_id, "A");
  EXPECT_EQ(std::get<Started>(changes[1]).invite.event_id, "C");
  EXPECT_EQ(current, (std::vector<std::string>{"B", "C"}));

  FirstSeen seen = {{"old", 5}, {"kept", 6}};
  auto copy = note_first_seen(seen, {"kept", "new"}, 9);
  EXPECT_EQ(copy, (FirstSeen{{"kept", 6}, {"new", 9}}));
  EXPECT_EQ(seen, copy);

  AnnouncedIds announced;
  EXPECT_TRUE(announced.claim("first"));
  EXPECT_FALSE(announced.claim("first"));
  for (int i = 0; i < 256; ++i) EXPECT_TRUE(announced.claim("other" + std::to_string(i)));
  EXPECT_TRUE(announced.claim("first"));

  EXPECT_TRUE(same_slot("m.call#ROOM", "M.CALL#room"));
  EXPECT_FALSE(same_slot("m.call#room", "m.call#room2"));
  EXPECT_TRUE(same_slot("", ""));
}

TEST(RtcDeclines, TheContentRefersToTheRingAndWarningsAreSpaced) {
  EXPECT_EQ(decline_body("$e").dump(),
            R"({"m.relates_to":{"event_id":"$e","rel_type":"m.reference"},"msc4354_sticky_key":"$e","sticky_key":"$e"})");
  // The warning clock is process-wide: each run starts well past the last.
  static std::uint64_t t = 1'800'000'000'000;
  t += 1'000'000;
  EXPECT_TRUE(decline_warning_due(t));
  EXPECT_FALSE(decline_warning_due(t + 10000));
  EXPECT_FALSE(decline_warning_due(t + 29999));
  EXPECT_TRUE(decline_warning_due(t + 40000));
}

matrix::RoomTimelineEvent ring_event(const std::string& sender, json content, std::int64_t origin) {
  matrix::RoomTimelineEvent e;
  e.room_id = "!r:hs";
  e.event_id = "$ring";
  e.sender = sender;
  e.origin_server_ts = origin;
  e.content = std::move(content);
  e.raw = {{"content", e.content}};
  return e;
}

TEST(RtcRingHandlers, RingsAreJudgedByTypeSenderAndTime) {
  using session::ring_of;
  const std::optional<std::string> own = std::string(kOwn);
  const json ring_content = {{"notification_type", "ring"}, {"sender_ts", kNow}, {"lifetime", 300000},
                             {"m.call.intent", "video"}};
  auto fresh = ring_of(ring_event("@bob:hs", ring_content, kNow), false, own, kNow + 1000);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->lifetime_ms, 120000u);
  EXPECT_EQ(fresh->intent, "video");
  EXPECT_FALSE(ring_of(ring_event(kOwn, ring_content, kNow), false, own, kNow));
  EXPECT_FALSE(ring_of(ring_event("@bob:hs", ring_content, kNow), false, own, kNow + 300000));
  auto plain = ring_content;
  plain["notification_type"] = "notification";
  EXPECT_FALSE(ring_of(ring_event("@bob:hs", plain, kNow), false, own, kNow));
  auto redacted = ring_event("@bob:hs", ring_content, kNow);
  redacted.redacted = true;
  EXPECT_FALSE(ring_of(redacted, false, own, kNow));

  // The stable type times a ring 30 s ahead of its server time from the server time.
  auto skewed = ring_content;
  skewed["sender_ts"] = kNow + 30000;
  skewed["lifetime"] = 40000;
  auto stable = ring_of(ring_event("@bob:hs", skewed, kNow), true, own, kNow + 20000);
  ASSERT_TRUE(stable);
  EXPECT_EQ(stable->lifetime_ms, 20000u);
  auto unstable = ring_of(ring_event("@bob:hs", skewed, kNow), false, own, kNow + 20000);
  ASSERT_TRUE(unstable);
  EXPECT_EQ(unstable->lifetime_ms, 50000u);
  // The stable type knows only two intents.
  auto odd = ring_content;
  odd["m.call.intent"] = "screen";
  EXPECT_EQ(ring_of(ring_event("@bob:hs", odd, kNow), true, own, kNow)->intent, "");
  EXPECT_EQ(ring_of(ring_event("@bob:hs", odd, kNow), false, own, kNow)->intent, "screen");

  EXPECT_EQ(session::legacy_call_id({{"call_id", "c1"}}), "c1");
  EXPECT_EQ(session::legacy_call_id({{"memberships", {{{"call_id", "c2"}}}}}), "c2");
  EXPECT_EQ(session::legacy_call_id({{"call_id", 3}}), "");
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::rtc::invites
