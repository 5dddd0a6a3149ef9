#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "client/rtc/model.hpp"
#include "client/rtc/sticky.hpp"
#include "matrix/client/sticky_events.hpp"

namespace morvane_sdk_ffi::client::rtc::sticky {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kMember = "org.matrix.msc4143.rtc.member";
constexpr const char* kRing = "org.matrix.msc4075.rtc.notification";

json sticky_event(const std::string& type, const std::string& id, const std::string& sender, json content,
                  std::int64_t ts, std::uint64_t duration = 300000) {
  return {{"type", type},         {"event_id", id},     {"sender", sender},
          {"origin_server_ts", ts}, {"content", content}, {"msc4354_sticky", {{"duration_ms", duration}}}};
}

TEST(StickyStore, KeepsOneLiveEventPerTypeSenderAndKey) {
  matrix::StickyEventStore store({kMember, kRing});
  const std::string room = "!r:hs";
  store.ingest(room, sticky_event(kMember, "$a1", "@a:hs", {{"sticky_key", "m1"}}, 1000), 1000);
  store.ingest(room, sticky_event(kMember, "$a2", "@a:hs", {{"sticky_key", "m2"}}, 1000), 1000);
  store.ingest(room, sticky_event(kMember, "$b1", "@b:hs", {{"msc4354_sticky_key", "m1"}}, 1000), 1000);
  // A newer event under the same key replaces the older one.
  store.ingest(room, sticky_event(kMember, "$a1b", "@a:hs", {{"sticky_key", "m1"}}, 2000), 2000);
  // Not sticky, or not a type of the store: not kept.
  auto plain = sticky_event(kMember, "$p", "@c:hs", {{"sticky_key", "m1"}}, 1000);
  plain.erase("msc4354_sticky");
  store.ingest(room, plain, 1000);
  store.ingest(room, sticky_event("m.room.message", "$m", "@c:hs", {{"sticky_key", "x"}}, 1000), 1000);

  auto live = store.live_events(room, 1500);
  ASSERT_EQ(live.size(), 3u);
  std::set<std::string> ids;
  for (const auto& e : live) ids.insert(e.event_id);
  EXPECT_EQ(ids, (std::set<std::string>{"$a1b", "$a2", "$b1"}));
  // Each lives for its span from its start: the two of 1000 end at 301000.
  EXPECT_EQ(store.live_events(room, 301000).size(), 1u);
  EXPECT_TRUE(store.live_events(room, 302000).empty());
  EXPECT_TRUE(store.live_events("!other:hs", 1500).empty());
}

TEST(StickyStore, ASpanStartsNoLaterThanItsArrivalAndIsCappedAtAnHour) {
  matrix::StickyEventStore store({kRing});
  store.ingest("!r:hs", sticky_event(kRing, "$future", "@a:hs", {{"sticky_key", "k"}}, 900000, 1000), 5000);
  store.ingest("!r:hs", sticky_event(kRing, "$long", "@b:hs", {{"sticky_key", "k"}}, 5000, 7'200'000), 5000);
  auto live = store.live_events("!r:hs", 5000);
  ASSERT_EQ(live.size(), 2u);
  for (const auto& e : live) {
    const std::uint64_t expected = e.event_id == "$future" ? 6000u : 5000u + 3'600'000u;
    EXPECT_EQ(e.expires_at_ms, expected) << e.event_id;
  }
}

TEST(StickyStore, SubscribersHearOfEveryChange) {
  matrix::StickyEventStore store({kRing});
  auto changes = store.subscribe("!r:hs");
  EXPECT_FALSE(changes.try_receive());
  store.ingest("!r:hs", sticky_event(kRing, "$1", "@a:hs", {{"sticky_key", "k"}}, 1), 1);
  EXPECT_TRUE(changes.try_receive());
  store.ingest("!other:hs", sticky_event(kRing, "$2", "@a:hs", {{"sticky_key", "k"}}, 1), 1);
  EXPECT_FALSE(changes.try_receive());
}

matrix::StickyEvent stored(const std::string& type, const std::string& id, const std::string& sender, json content,
                           json ts, std::uint64_t expires) {
  matrix::StickyEvent e;
  e.event_id = id;
  e.event_type = type;
  e.sender = sender;
  e.sticky_key = sticky_key_of(content).value_or("");
  e.raw = {{"type", type}, {"event_id", id}, {"sender", sender}, {"origin_server_ts", ts}, {"content", content}};
  e.expires_at_ms = expires;
  return e;
}

TEST(StickyEntries, EntriesCarryTheirSpanAndParseOnlyWhatIsCallRelated) {
  struct Case {
    const char* what;
    matrix::StickyEvent event;
    bool yields;
  };
  const Case cases[] = {
      {"a membership", stored(kMember, "$1", "@a:hs", {{"sticky_key", "k"}}, 1000, 301000), true},
      {"another type", stored("m.room.message", "$2", "@a:hs", {{"sticky_key", "k"}}, 1000, 301000), false},
      {"numeric sticky key", stored(kMember, "$3", "@a:hs", {{"sticky_key", 1}, {"msc4354_sticky_key", "k"}}, 1000,
                                    301000),
       false},
      {"negative time", stored(kMember, "$4", "@a:hs", {{"sticky_key", "k"}}, -1, 301000), false},
      {"fractional time", stored(kMember, "$5", "@a:hs", {{"sticky_key", "k"}}, 1.5, 301000), false},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_from(c.event).has_value(), c.yields) << c.what;

  auto span = entry_from(stored(kMember, "$1", "@a:hs", {{"sticky_key", "k"}}, 1000, 301000));
  ASSERT_TRUE(span);
  EXPECT_EQ(span->origin_ts, 1000u);
  EXPECT_EQ(span->duration_ms, 300000u);
  EXPECT_FALSE(span->encrypted);
  EXPECT_FALSE(span->sender_device);
  auto late = entry_from(stored(kMember, "$1", "@a:hs", {{"sticky_key", "k"}}, 2000, 1500));
  ASSERT_TRUE(late);
  EXPECT_EQ(late->origin_ts, 1500u);
  EXPECT_EQ(late->duration_ms, 0u);

  auto decrypted = stored(kMember, "$d", "@a:hs", {{"sticky_key", "k"}}, 1000, 301000);
  decrypted.decrypted = true;
  decrypted.sender_device = "DEV";
  auto entry = entry_from(decrypted);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->encrypted);
  EXPECT_EQ(entry->sender_device, std::optional<std::string>("DEV"));
}

TEST(StickyEntries, AnUnchangedEventIsParsedOnce) {
  const std::string own = "@cache:hs";
  const std::string room = "!cache:hs";
  std::vector<matrix::StickyEvent> events = {stored(kMember, "$1", "@a:hs", {{"sticky_key", "k"}}, 1000, 301000),
                                             stored(kRing, "$2", "@b:hs", {{"sticky_key", "m.call#room"}}, 1000, 2000)};
  const auto before = parse_counts();
  auto first = live_entries_from(own, room, events);
  auto second = live_entries_from(own, room, events);
  EXPECT_EQ(first, second);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(parse_counts().parsed - before.parsed, 2u);
  EXPECT_EQ(parse_counts().reused - before.reused, 2u);
  // A replacement under the same key, or a refreshed expiry, is parsed anew.
  events[0] = stored(kMember, "$1b", "@a:hs", {{"sticky_key", "k"}}, 1000, 301000);
  events[1].expires_at_ms = 5000;
  (void)live_entries_from(own, room, events);
  EXPECT_EQ(parse_counts().parsed - before.parsed, 4u);
  // Nothing live: the room's record goes.
  EXPECT_TRUE(has_cache_record(own, room));
  EXPECT_TRUE(live_entries_from(own, room, {}).empty());
  EXPECT_FALSE(has_cache_record(own, room));
}

TEST(StickyEntries, WithdrawalsHoldOnlyTheirKeys) {
  const auto withdrawal = [](json content) {
    StickyEntry e;
    e.content = std::move(content);
    return e.is_withdrawal();
  };
  EXPECT_TRUE(withdrawal(json::object()));
  EXPECT_TRUE(withdrawal({{"sticky_key", "m.call#room"}, {"msc4354_sticky_key", "m.call#room"}}));
  EXPECT_FALSE(withdrawal({{"sticky_key", "x"}, {"slot_id", "m.call#room"}}));
  EXPECT_FALSE(withdrawal(json("text")));
  EXPECT_FALSE(withdrawal(json::array()));
}

TEST(StickyTiming, ClampsGatesAndClock) {
  EXPECT_EQ(clamp_sticky(0s), 1ms);
  EXPECT_EQ(clamp_sticky(999us), 1ms);
  EXPECT_EQ(clamp_sticky(3600s), 3600s);
  EXPECT_EQ(clamp_sticky(3600s + 1ns), 3600s);
  EXPECT_EQ(clamp_sticky(2h), 3600s);
  EXPECT_EQ(clamp_sticky(1500ms), 1500ms);

  PassGate gate;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(gate.delay(t0), std::chrono::steady_clock::duration::zero());
  gate.last_pass = t0;
  EXPECT_EQ(gate.delay(t0 + 100ms), 150ms);
  EXPECT_EQ(gate.delay(t0 + 250ms), std::chrono::steady_clock::duration::zero());
  EXPECT_EQ(gate.delay(t0 - 10ms), 250ms);

  EXPECT_EQ(ms_since_epoch(std::chrono::system_clock::time_point(1001900us)), 1001u);
  EXPECT_EQ(ms_since_epoch(std::chrono::system_clock::time_point(-5s)), 0u);
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::rtc::sticky
