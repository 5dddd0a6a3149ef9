#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/rtc/members.hpp"

namespace morvane_sdk_ffi::client::rtc::members {
namespace {

using nlohmann::json;

constexpr std::uint64_t kOrigin = 1'700'000'000'000;
constexpr std::uint64_t kHour = 3'600'000;

json single(json extra = json::object()) {
  json m = {{"application", "m.call"},
            {"call_id", ""},
            {"scope", "m.room"},
            {"device_id", "DEV"},
            {"m.call.intent", "video"},
            {"foci_preferred",
             {{{"type", "livekit"}, {"livekit_alias", "!r:hs"}, {"livekit_service_url", "https://jwt"}},
              {{"type", "livekit"}, {"livekit_service_url", ""}}}},
            {"focus_active", {{"type", "livekit"}, {"focus_selection", "multi_sfu"}}},
            {"membershipID", "id"}};
  m.update(extra);
  return m;
}

json list(std::vector<json> memberships) { return {{"memberships", memberships}}; }

json listed(std::string device, std::uint64_t expires, json extra = json::object()) {
  json m = {{"application", "m.call"},          {"call_id", ""},     {"scope", "m.room"},
            {"device_id", std::move(device)},   {"expires", expires},
            {"foci_active", {{{"type", "livekit"}, {"livekit_service_url", "https://jwt"}, {"url", "wss://s"}}}}};
  m.update(extra);
  return m;
}

TEST(RtcLegacyMembers, EveryContentFormYieldsItsLiveMembers) {
  struct Case {
    const char* what;
    json content;
    std::uint64_t now;
    std::optional<DeviceKey> exclude;
    std::vector<std::string> devices;
  };
  const DeviceKey own{"@bob:hs", "B"};
  const Case cases[] = {
      {"single form, live", single(), kOrigin + kHour, std::nullopt, {"DEV"}},
      {"single form, past its four hours", single(), kOrigin + 4 * kHour + 1, std::nullopt, {}},
      {"single form, at its last millisecond", single(), kOrigin + 4 * kHour, std::nullopt, {"DEV"}},
      {"single form, another call id", single({{"call_id", "other"}}), kOrigin, std::nullopt, {}},
      {"single form, user scope", single({{"scope", "m.user"}}), kOrigin, std::nullopt, {}},
      {"list form, two devices", list({listed("A", kHour), listed("B", kHour)}), kOrigin, std::nullopt, {"A", "B"}},
      {"list form, one excluded", list({listed("A", kHour), listed("B", kHour)}), kOrigin, own, {"A"}},
      {"list form, all expired (no fallback)", list({listed("A", 10)}), kOrigin + 11, std::nullopt, {}},
      {"empty list: the fallback finds no application", list({}), kOrigin, std::nullopt, {}},
      {"left: the empty form", json::object(), kOrigin, std::nullopt, {}},
      {"left with a reason", {{"leave_reason", "lost_connection"}}, kOrigin, std::nullopt, {}},
      {"fallback without scope", {{"application", "m.call"}, {"device_id", "F"}}, kOrigin, std::nullopt, {"F"}},
      {"fallback, negative expires uses four hours",
       {{"application", "m.call"}, {"device_id", "F"}, {"expires", -5}}, kOrigin + 3 * kHour, std::nullopt, {"F"}},
      {"fallback, fractional expires uses four hours",
       {{"application", "m.call"}, {"device_id", "F"}, {"expires", 1.5}}, kOrigin + 3 * kHour, std::nullopt, {"F"}},
      {"fallback without device", {{"application", "m.call"}}, kOrigin, std::nullopt, {}},
      {"not an object", json::array(), kOrigin, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> devices;
    for (const auto& m : members_from_event_json(c.content, "_@bob:hs_X_m.call", "@bob:hs", kOrigin, c.exclude, c.now))
      devices.push_back(m.device_id);
    EXPECT_EQ(devices, c.devices) << c.what;
  }
}

TEST(RtcLegacyMembers, TheRecordCarriesFociIntentAndKeys) {
  auto single_members = members_from_event_json(single(), "key", "@bob:hs", kOrigin, std::nullopt, kOrigin);
  ASSERT_EQ(single_members.size(), 1u);
  const auto& m = single_members[0];
  EXPECT_EQ(m.user_id, "@bob:hs");
  EXPECT_EQ(m.entry_key, "key");
  EXPECT_EQ(m.member_id, "key");
  EXPECT_EQ(m.focus_selection, "multi_sfu");
  ASSERT_EQ(m.foci.size(), 1u);  // the focus without a service URL is left out
  EXPECT_EQ(m.foci[0], (LkFocus{"https://jwt", "!r:hs", std::nullopt, std::nullopt}));
  EXPECT_EQ(m.intent, std::optional<std::string>("video"));
  EXPECT_FALSE(m.is_mrtc);
  EXPECT_EQ(m.joined_ms, kOrigin);

  auto listed_members =
      members_from_event_json(list({listed("A", kHour, {{"m.call.intent", "Audio"}})}), "k", "@b:hs", kOrigin,
                              std::nullopt, kOrigin);
  ASSERT_EQ(listed_members.size(), 1u);
  EXPECT_EQ(listed_members[0].focus_selection, "oldest_membership");
  EXPECT_EQ(listed_members[0].foci[0].sfu_url, std::optional<std::string>("wss://s"));
  EXPECT_FALSE(listed_members[0].intent);

  auto fallback = members_from_event_json({{"application", "m.call"}, {"device_id", "F"}}, "k", "@b:hs", kOrigin,
                                          std::nullopt, kOrigin);
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0].focus_selection, "");
}

TEST(RtcLegacyMembers, TimesFollowCreationWithinADayOfTheEvent) {
  // Created later than the event: the event's time counts.
  EXPECT_EQ(legacy_started_ms(kOrigin + 5, kOrigin), kOrigin);
  EXPECT_EQ(legacy_join_ms(kOrigin + 5, kOrigin), kOrigin);
  // Two days earlier: joined a day before the event, started when created.
  const auto two_days = kOrigin - 48 * kHour;
  EXPECT_EQ(legacy_join_ms(two_days, kOrigin), kOrigin - 24 * kHour);
  EXPECT_EQ(legacy_expiry_ms(two_days, kOrigin, 4 * kHour), two_days + 4 * kHour);
  // A huge expiry stops a day after the event.
  EXPECT_EQ(legacy_expiry_ms(std::nullopt, kOrigin, ~std::uint64_t{0}), kOrigin + 24 * kHour);

  CallMember legacy;
  legacy.created_ts = 42;
  legacy.joined_ms = 7;
  EXPECT_EQ(legacy.session_tag(), "42");
  legacy.created_ts.reset();
  EXPECT_EQ(legacy.session_tag(), "7");
  legacy.is_mrtc = true;
  legacy.member_id = "M";
  EXPECT_EQ(legacy.session_tag(), "M");
}

TEST(RtcSenderChecks, VerdictsByModeAndLookup) {
  using M = SenderCheckMode;
  struct Case {
    SenderLookup lookup;
    std::optional<bool> cached;
    M mode;
    bool keep;
    std::optional<bool> lasting;
  };
  const auto join = SenderLookup::of("join");
  const auto leave = SenderLookup::of("leave");
  const auto absent = SenderLookup::of(std::nullopt);
  const auto unknown = SenderLookup::unknown();
  const Case cases[] = {
      {join, std::nullopt, M::Strict, true, true},
      {leave, true, M::Strict, false, false},
      {absent, true, M::Strict, false, false},
      {absent, false, M::Lenient, true, std::nullopt},
      {absent, true, M::LocalStrict, false, std::nullopt},
      {unknown, std::nullopt, M::Strict, false, std::nullopt},
      {unknown, true, M::Strict, true, std::nullopt},
      {unknown, std::nullopt, M::Lenient, true, std::nullopt},
      {unknown, false, M::Lenient, false, std::nullopt},
      {unknown, true, M::LocalStrict, true, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(judge_sender(c.lookup, c.cached, c.mode), c.keep) << i;
    EXPECT_EQ(lasting_verdict(c.lookup, c.mode), c.lasting) << i;
  }
  EXPECT_EQ(leave.describe(), "Known(Some(\"leave\"))");
  EXPECT_EQ(absent.describe(), "Known(None)");
  EXPECT_EQ(unknown.describe(), "Unknown");
}

TEST(RtcSenderChecks, TheVerdictCacheAgesAndPrunes) {
  VerdictCache cache;
  const auto t0 = VerdictCache::Clock::now();
  cache.set("@me:hs", "!r:hs", "@a:hs", true, t0);
  EXPECT_EQ(cache.get("@me:hs", "!r:hs", "@a:hs", t0 + std::chrono::seconds(60), std::chrono::seconds(60)), true);
  EXPECT_EQ(cache.get("@me:hs", "!r:hs", "@a:hs", t0 + std::chrono::seconds(61), std::chrono::seconds(60)),
            std::nullopt);
  EXPECT_EQ(cache.get("@other:hs", "!r:hs", "@a:hs", t0, std::chrono::seconds(60)), std::nullopt);

  for (std::size_t i = 1; i < VerdictCache::kPruneAt; ++i) cache.set("@me:hs", "!r:hs", "@u" + std::to_string(i), true, t0);
  ASSERT_EQ(cache.size(), VerdictCache::kPruneAt);
  // Every entry is young: the next insertion starts over.
  cache.set("@me:hs", "!r:hs", "@new:hs", false, t0 + std::chrono::seconds(1));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.get("@me:hs", "!r:hs", "@new:hs", t0 + std::chrono::seconds(1), std::chrono::seconds(60)), false);
}

json member_event(const std::string& user, const std::string& membership) {
  return {{"type", "m.room.member"}, {"state_key", user}, {"sender", user}, {"event_id", "$m" + user},
          {"origin_server_ts", kOrigin}, {"content", {{"membership", membership}}}};
}

TEST(RtcSenderChecks, SendersAreLookedUpOnceAndOnlyMembersKept) {
  matrix::Room room("!checks:hs", "@me:hs");
  room.apply_state_event(member_event("@in:hs", "join"));
  room.apply_state_event(member_event("@out:hs", "leave"));
  int lookups = 0;
  const MemberLookup counting = [&](const matrix::Room& r, const std::string& user, SenderCheckMode mode,
                                    bool& may_fetch) {
    ++lookups;
    return lookup_sender(r, user, mode, may_fetch);
  };
  auto kept = senders_to_keep(room, {"@in:hs", "@in:hs", "@out:hs", "not-a-user", "@stranger:hs"},
                              SenderCheckMode::Strict, counting);
  EXPECT_EQ(kept, (std::set<std::string>{"@in:hs"}));
  EXPECT_EQ(lookups, 3);
  // A lenient check keeps a sender the store does not know.
  kept = senders_to_keep(room, {"@stranger2:hs"}, SenderCheckMode::Lenient);
  EXPECT_EQ(kept, (std::set<std::string>{"@stranger2:hs"}));

  // A failing lookup falls back to the verdict of the strict run.
  const MemberLookup failing = [](const matrix::Room&, const std::string&, SenderCheckMode, bool&) {
    return SenderLookup::unknown();
  };
  kept = senders_to_keep(room, {"@in:hs", "@out:hs"}, SenderCheckMode::LocalStrict, failing);
  EXPECT_EQ(kept, (std::set<std::string>{"@in:hs"}));
}

TEST(RtcLegacyMembers, TheRoomsMembersComeFromItsStateAndPassTheSenderCheck) {
  matrix::Room room("!legacy:hs", "@me:hs");
  room.apply_state_event(member_event("@bob:hs", "join"));
  room.apply_state_event(member_event("@gone:hs", "leave"));
  const auto state = [](const std::string& sender, json content, json ts) {
    return json{{"type", "org.matrix.msc3401.call.member"}, {"state_key", "_" + sender + "_D_m.call"},
                {"sender", sender}, {"event_id", "$c" + sender}, {"origin_server_ts", std::move(ts)},
                {"content", std::move(content)}};
  };
  room.apply_state_event(state("@bob:hs", single(), kOrigin));
  room.apply_state_event(state("@gone:hs", single(), kOrigin));
  room.apply_state_event(state("@me:hs", single({{"device_id", "MINE"}}), kOrigin));
  room.apply_state_event(state("@late:hs", single(), -1));

  auto found = read_call_members(room, DeviceKey{"@me:hs", "MINE"}, SenderCheckMode::Strict, kOrigin + 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].user_id, "@bob:hs");
  EXPECT_TRUE(read_call_members(room, std::nullopt, SenderCheckMode::Strict, kOrigin + 5 * kHour).empty());

  auto both = std::vector<CallMember>{found[0], found[0]};
  both[1].user_id = "@x:hs";
  EXPECT_EQ(without_ignored(both, {}).size(), 2u);
  EXPECT_EQ(without_ignored(both, {"@bob:hs"}).size(), 1u);
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::rtc::members
