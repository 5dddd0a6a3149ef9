#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/room_records.hpp"

namespace morvane {
namespace {

morvane_ffi::RoomInfo full_room() {
  morvane_ffi::RoomInfo r;
  r.room_id = "!r:hs";
  r.display_name = "Room";
  r.topic = "topic";
  r.topic_html = "<b>topic</b>";
  r.language = "de-CH";
  r.notification_count = 3;
  r.mention_count = 1;
  r.unread_count = 9;
  r.is_muted = true;
  r.is_direct = true;
  r.avatar_url = "mxc://hs/av";
  r.dm_avatar_url = "mxc://hs/dm";
  r.dm_user_id = "@dm:hs";
  r.latest_event_body = "hi";
  r.latest_event_sender_name = "Al";
  r.latest_event_kind = "image";
  r.latest_event_sticker_url = "mxc://hs/st";
  r.latest_event_image_url = "mxc://hs/im";
  r.last_activity_ms = 1234;
  r.is_space = true;
  r.space_child_ids = std::string("!a:hs") + '\x01' + "!b:hs";
  r.is_call_room = true;
  r.is_favourite = true;
  r.is_low_priority = true;
  r.is_encrypted = true;
  r.call_active = true;
  r.call_participant_ids = {"@p1:hs", "@p2:hs"};
  r.call_summary = "2 in call";
  r.is_bridged = true;
  r.bridge_network_name = "Net";
  r.bridge_network_avatar_url = "mxc://hs/net";
  r.bridge_supports_threads = true;
  r.history_visibility = "shared";
  r.join_rule = "knock_restricted";
  r.guest_access = true;
  r.pinned_events = {{"$p2", "Bo", "second", 20}, {"$p1", "Al", "first", -5}};
  r.canonical_alias = "#r:hs";
  r.predecessor_room_id = "!old:hs";
  r.predecessor_via = {"hs", "other"};
  r.successor_room_id = "!new:hs";
  r.successor_reason = "upgrade";
  r.successor_via = {"hs2"};
  r.successor_joined = true;
  return r;
}

TEST(RoomInfoTwin, EveryFieldButTheChildListCrosses) {
  const auto r = full_room();
  const RoomInfo t = from_ffi(r);
  // Back through the engine layout field by field: only space_child_ids may
  // differ, since the twin does not keep it.
  morvane_ffi::RoomInfo back{t.room_id, t.display_name, t.topic, t.topic_html, t.language, t.notification_count,
                             t.mention_count, t.unread_count, t.is_muted, t.is_direct, t.avatar_url, t.dm_avatar_url,
                             t.dm_user_id, t.latest_event_body, t.latest_event_sender_name, t.latest_event_kind,
                             t.latest_event_sticker_url, t.latest_event_image_url, t.last_activity_ms, t.is_space,
                             r.space_child_ids, t.is_call_room, t.is_favourite, t.is_low_priority, t.is_encrypted,
                             t.call_active, t.call_participant_ids, t.call_summary, t.is_bridged,
                             t.bridge_network_name, t.bridge_network_avatar_url, t.bridge_supports_threads,
                             t.history_visibility, t.join_rule, t.guest_access, {}, t.canonical_alias,
                             t.predecessor_room_id, t.predecessor_via, t.successor_room_id, t.successor_reason,
                             t.successor_via, t.successor_joined};
  for (const auto& p : t.pinned_events) back.pinned_events.push_back({p.event_id, p.sender_name, p.body, p.timestamp_ms});
  EXPECT_EQ(back, r);
  EXPECT_FALSE(t.bridge_override);
  ASSERT_EQ(t.pinned_events.size(), 2u);
  EXPECT_EQ(t.pinned_events[0].event_id, "$p2");
  EXPECT_EQ(t.pinned_events[1].timestamp_ms, -5);
  // The converted room is fully distinct from a default one.
  EXPECT_NE(t, RoomInfo{});
}

TEST(RoomInfoTwin, EqualUntilAnyMemberChanges) {
  const RoomInfo base = from_ffi(full_room());
  EXPECT_EQ(base, from_ffi(full_room()));

  const std::pair<const char*, std::function<void(RoomInfo&)>> changes[] = {
      {"room_id", [](RoomInfo& r) { r.room_id += "x"; }},
      {"display_name", [](RoomInfo& r) { r.display_name = "Other"; }},
      {"topic", [](RoomInfo& r) { r.topic.clear(); }},
      {"notification_count", [](RoomInfo& r) { ++r.notification_count; }},
      {"mention_count", [](RoomInfo& r) { r.mention_count = 0; }},
      {"unread_count", [](RoomInfo& r) { ++r.unread_count; }},
      {"is_muted", [](RoomInfo& r) { r.is_muted = false; }},
      {"is_direct", [](RoomInfo& r) { r.is_direct = false; }},
      {"avatar_url", [](RoomInfo& r) { r.avatar_url.clear(); }},
      {"dm_avatar_url", [](RoomInfo& r) { r.dm_avatar_url += "2"; }},
      {"dm_user_id", [](RoomInfo& r) { r.dm_user_id += "2"; }},
      {"latest_event_body", [](RoomInfo& r) { r.latest_event_body = "bye"; }},
      {"latest_event_sender_name", [](RoomInfo& r) { r.latest_event_sender_name.clear(); }},
      {"latest_event_kind", [](RoomInfo& r) { r.latest_event_kind = "text"; }},
      {"latest_event_sticker_url", [](RoomInfo& r) { r.latest_event_sticker_url.clear(); }},
      {"latest_event_image_url", [](RoomInfo& r) { r.latest_event_image_url.clear(); }},
      {"last_activity_ms", [](RoomInfo& r) { ++r.last_activity_ms; }},
      {"is_space", [](RoomInfo& r) { r.is_space = false; }},
      {"is_call_room", [](RoomInfo& r) { r.is_call_room = false; }},
      {"is_favourite", [](RoomInfo& r) { r.is_favourite = false; }},
      {"is_low_priority", [](RoomInfo& r) { r.is_low_priority = false; }},
      {"topic_html", [](RoomInfo& r) { r.topic_html.clear(); }},
      {"language", [](RoomInfo& r) { r.language = "de"; }},
      {"is_encrypted", [](RoomInfo& r) { r.is_encrypted = false; }},
      {"call_active", [](RoomInfo& r) { r.call_active = false; }},
      {"call_participant_ids order", [](RoomInfo& r) { std::swap(r.call_participant_ids[0], r.call_participant_ids[1]); }},
      {"call_summary", [](RoomInfo& r) { r.call_summary.clear(); }},
      {"is_bridged", [](RoomInfo& r) { r.is_bridged = false; }},
      {"bridge_override", [](RoomInfo& r) { r.bridge_override = true; }},
      {"bridge_network_name", [](RoomInfo& r) { r.bridge_network_name.clear(); }},
      {"bridge_network_avatar_url", [](RoomInfo& r) { r.bridge_network_avatar_url.clear(); }},
      {"bridge_supports_threads", [](RoomInfo& r) { r.bridge_supports_threads = false; }},
      {"history_visibility", [](RoomInfo& r) { r.history_visibility = "joined"; }},
      {"join_rule", [](RoomInfo& r) { r.join_rule = "public"; }},
      {"guest_access", [](RoomInfo& r) { r.guest_access = false; }},
      {"pinned_events order", [](RoomInfo& r) { std::swap(r.pinned_events[0], r.pinned_events[1]); }},
      {"pinned event body", [](RoomInfo& r) { r.pinned_events[1].body = "edited"; }},
      {"pinned event sender", [](RoomInfo& r) { r.pinned_events[0].sender_name = "X"; }},
      {"pinned event time", [](RoomInfo& r) { r.pinned_events[0].timestamp_ms = 21; }},
      {"pinned event id", [](RoomInfo& r) { r.pinned_events[0].event_id = "$p9"; }},
      {"canonical_alias", [](RoomInfo& r) { r.canonical_alias.clear(); }},
      {"predecessor_room_id", [](RoomInfo& r) { r.predecessor_room_id.clear(); }},
      {"predecessor_via", [](RoomInfo& r) { r.predecessor_via.pop_back(); }},
      {"successor_room_id", [](RoomInfo& r) { r.successor_room_id.clear(); }},
      {"successor_reason", [](RoomInfo& r) { r.successor_reason.clear(); }},
      {"successor_via", [](RoomInfo& r) { r.successor_via.push_back("hs3"); }},
      {"successor_joined", [](RoomInfo& r) { r.successor_joined = false; }},
  };
  for (const auto& [name, change] : changes) {
    RoomInfo changed = base;
    change(changed);
    EXPECT_NE(changed, base) << name;
    EXPECT_FALSE(changed == base) << name;
  }
}

TEST(RoomRecordTwins, InvitesKnocksAndThreadsCrossFieldForField) {
  const morvane_ffi::InviteInfo inv{"!r:hs", "Room", "mxc://hs/a", "t", true, "@i:hs", "i", "mxc://hs/i", 42, "join us"};
  const InviteInfo i = from_ffi(inv);
  EXPECT_EQ((morvane_ffi::InviteInfo{i.room_id, i.room_name, i.avatar_url, i.topic, i.is_direct, i.inviter_id,
                                     i.inviter_name, i.inviter_avatar_url, i.invited_at_ms, i.reason}),
            inv);

  const morvane_ffi::KnockedRoomInfo kn{"!k:hs", "K", "mxc://hs/k", "kt", 77, "please"};
  const KnockedRoomInfo k = from_ffi(kn);
  EXPECT_EQ((morvane_ffi::KnockedRoomInfo{k.room_id, k.room_name, k.avatar_url, k.topic, k.knocked_at_ms, k.reason}), kn);

  const morvane_ffi::KnockRequestInfo kr{"$e", "@u:hs", "", "mxc://hs/u", "let me in", 99};
  const KnockRequestInfo q = from_ffi(kr);
  EXPECT_EQ((morvane_ffi::KnockRequestInfo{q.event_id, q.user_id, q.display_name, q.avatar_url, q.reason,
                                           q.timestamp_ms}),
            kr);

  const morvane_ffi::ThreadInfo th{"$root", "Al", "root", 1, "$last", "Bo", "last", 2, 4'000'000'000u, true, false, true};
  const ThreadInfo t = from_ffi(th);
  EXPECT_EQ((morvane_ffi::ThreadInfo{t.root_event_id, t.root_sender, t.root_body, t.root_ts_ms, t.latest_event_id,
                                     t.latest_sender, t.latest_body, t.latest_ts_ms, t.reply_count, t.has_unread,
                                     t.has_mention, t.is_subscribed}),
            th);
}

TEST(RoomRecordTwins, VectorsKeepTheEngineOrder) {
  EXPECT_TRUE(ffi_vec<RoomInfo>(std::vector<morvane_ffi::RoomInfo>{}).empty());
  std::vector<morvane_ffi::RoomInfo> rooms(3);
  rooms[0].room_id = "!c:hs";
  rooms[1].room_id = "!a:hs";
  rooms[2].room_id = "!b:hs";
  const auto twins = ffi_vec<RoomInfo>(rooms);
  ASSERT_EQ(twins.size(), 3u);
  EXPECT_EQ(twins[0].room_id, "!c:hs");
  EXPECT_EQ(twins[1].room_id, "!a:hs");
  EXPECT_EQ(twins[2].room_id, "!b:hs");
  std::vector<morvane_ffi::ThreadInfo> th(2);
  th[0].root_event_id = "$2";
  th[1].root_event_id = "$1";
  const auto threads = ffi_vec<ThreadInfo>(th);
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0].root_event_id, "$2");
  EXPECT_EQ(threads[1].root_event_id, "$1");
  std::vector<morvane_ffi::InviteInfo> inv(1);
  inv[0].room_id = "!i:hs";
  EXPECT_EQ(ffi_vec<InviteInfo>(inv).at(0).room_id, "!i:hs");
  std::vector<morvane_ffi::KnockedRoomInfo> kn(1);
  kn[0].room_id = "!k:hs";
  EXPECT_EQ(ffi_vec<KnockedRoomInfo>(kn).at(0).room_id, "!k:hs");
  std::vector<morvane_ffi::KnockRequestInfo> kr(1);
  kr[0].event_id = "$k";
  EXPECT_EQ(ffi_vec<KnockRequestInfo>(kr).at(0).event_id, "$k");
}

TEST(RoomSummaryFromJson, ReadsTheKnownKeys) {
  const auto s = RoomSummary::from_json(R"({"room_id":"!r:hs","canonical_alias":"#r:hs","name":"R","topic":"T",
      "avatar_url":"mxc://hs/a","num_joined_members":12,"join_rule":"public","world_readable":true,
      "guest_can_join":true,"encryption":"m.megolm.v1.aes-sha2","is_space":true,"is_call_room":false,
      "membership":"invite"})");
  RoomSummary want;
  want.room_id = "!r:hs";
  want.canonical_alias = "#r:hs";
  want.name = "R";
  want.topic = "T";
  want.avatar_url = "mxc://hs/a";
  want.num_joined_members = 12;
  want.join_rule = "public";
  want.world_readable = true;
  want.is_space = true;
  want.membership = "invite";
  // guest_can_join and encryption are left to the facade's own reader.
  EXPECT_EQ(s, want);
}

TEST(RoomSummaryFromJson, MalformedInputGivesTheDefault) {
  for (const char* text : {"", "[]", "{", "null", "\"!r:hs\"", R"({"room_id":""})", R"({"name":"R"})",
                           R"({"room_id":5,"name":"R"})"}) {
    EXPECT_EQ(RoomSummary::from_json(text), RoomSummary{}) << text;
  }
}

TEST(RoomSummaryFromJson, MemberCountAndFlagConversions) {
  const std::pair<const char*, std::uint32_t> counts[] = {
      {R"("12abc")", 12},       {"-3", 0},           {"2.9", 2},          {"5000000000", 4294967295u},
      {"true", 0},              {R"("abc")", 0},      {R"("")", 0},         {"0.5", 0},
      {"-2.5", 0},              {"4294967295", 4294967295u}, {"4294967294", 4294967294u},
      {R"("4294967294")", 4294967294u}, {R"("4294967295")", 4294967295u},
      {R"("99999999999999999999999")", 4294967295u}, {R"("007x")", 7}, {"null", 0},
      {"[]", 0},                {"1e300", 4294967295u},
  };
  for (const auto& [value, want] : counts) {
    const auto s =
        RoomSummary::from_json(std::string(R"({"room_id":"!r:hs","num_joined_members":)") + value + "}");
    EXPECT_EQ(s.num_joined_members, want) << value;
  }
  const auto s = RoomSummary::from_json(R"({"room_id":"!r:hs","is_space":"true","world_readable":1,
      "is_call_room":null,"name":7,"topic":["x"]})");
  EXPECT_FALSE(s.is_space);
  EXPECT_FALSE(s.world_readable);
  EXPECT_FALSE(s.is_call_room);
  EXPECT_TRUE(s.name.empty());
  EXPECT_TRUE(s.topic.empty());
  EXPECT_EQ(s.room_id, "!r:hs");
}

}  // namespace
}  // namespace morvane
