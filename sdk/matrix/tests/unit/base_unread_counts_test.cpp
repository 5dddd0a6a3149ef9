// GCC 12 with the sanitizers reports a false "may be used uninitialized" in
// the inlined move of a received notice out of the broadcast queue.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "matrix/base/unread_counts.hpp"
#include "matrix/runtime/broadcast.hpp"
#include "room_summary_fixture.hpp"

namespace matrix::room_summary_test {
namespace {

json joined_room_state() {
  return json::array({state("m.room.create", json::object()), member(kMe, "join")});
}

json edit_of(const std::string& id, const std::string& target) {
  return event("m.room.message", id, "@bob:hs",
               {{"msgtype", "m.text"}, {"body", "* fixed"}, {"m.new_content", {{"msgtype", "m.text"}, {"body", "fixed"}}},
                {"m.relates_to", {{"rel_type", "m.replace"}, {"event_id", target}}}});
}

TEST(UnreadCountsTest, CountableMessagesAreMessagesOnly) {
  json redacted = text_message("$r", "@bob:hs");
  redacted["unsigned"] = {{"redacted_because", json::object()}};
  struct Case {
    const char* name;
    json raw;
    bool countable;
  };
  const std::vector<Case> cases = {
      {"text", text_message("$1", "@bob:hs"), true},
      {"notice", event("m.room.message", "$n", "@bob:hs", {{"msgtype", "m.notice"}, {"body", "n"}}), true},
      {"encrypted", event("m.room.encrypted", "$e", "@bob:hs", {{"algorithm", "m.megolm.v1.aes-sha2"}, {"ciphertext", "x"}}), true},
      {"sticker", event("m.sticker", "$s", "@bob:hs", {{"body", "cat"}, {"url", "mxc://hs/c"}}), true},
      {"poll", event("org.matrix.msc3381.poll.start", "$p", "@bob:hs", {{"org.matrix.msc3381.poll.start", json::object()}}), true},
      {"stable poll", event("m.poll.start", "$p2", "@bob:hs", {{"m.poll", json::object()}}), true},
      {"edit", edit_of("$ed", "$1"), false},
      {"encrypted edit",
       event("m.room.encrypted", "$ee", "@bob:hs", {{"ciphertext", "x"}, {"m.relates_to", {{"rel_type", "m.replace"}, {"event_id", "$1"}}}}),
       false},
      {"reaction", event("m.reaction", "$re", "@bob:hs", {{"m.relates_to", {{"rel_type", "m.annotation"}}}}), false},
      {"redaction", event("m.room.redaction", "$rd", "@bob:hs", {{"redacts", "$1"}}), false},
      {"redacted message", redacted, false},
      {"state", state("m.room.topic", {{"topic", "t"}}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_countable_message(c.raw), c.countable) << c.name;
}

// Timeline events, our receipts and the server's counts, against the counts shown.
TEST(UnreadCountsTest, CountsFollowTimelineReceiptsAndServerCounts) {
  const json mention = event("m.room.message", "$m", "@bob:hs",
                             {{"msgtype", "m.text"}, {"body", "hey"}, {"m.mentions", {{"user_ids", {kMe}}}}});
  const json notice = event("m.room.message", "$n", "@bob:hs", {{"msgtype", "m.notice"}, {"body", "bot"}});
  struct Case {
    const char* name;
    json timeline;
    json receipts;  // m.receipt events of ours, in order
    json server;    // notification_count / highlight_count fields
    UnreadCounts expected;
  };
  const std::vector<Case> cases = {
      {"nothing read yet", json::array({text_message("$1", "@bob:hs"), text_message("$2", "@bob:hs")}), json::array(),
       json::object(), {2, 2, 0}},
      {"read up to the first", json::array({text_message("$1", "@bob:hs"), text_message("$2", "@bob:hs")}),
       json::array({receipt("$1")}), json::object(), {1, 1, 0}},
      {"our own message reads all before it",
       json::array({text_message("$1", "@bob:hs"), text_message("$2", kMe), text_message("$3", "@bob:hs")}), json::array(),
       json::object(), {1, 1, 0}},
      {"the later of public and private receipts",
       json::array({text_message("$1", "@bob:hs"), text_message("$2", "@bob:hs"), text_message("$3", "@bob:hs")}),
       json::array({receipt("$2", "m.read.private"), receipt("$1", "m.read")}), json::object(), {1, 1, 0}},
      {"a thread's receipt says nothing of the room",
       json::array({text_message("$1", "@bob:hs"), text_message("$2", "@bob:hs")}),
       json::array({receipt("$2", "m.read", "$thread"), receipt("$1", "m.read", "main")}), json::object(), {1, 1, 0}},
      {"edits, reactions and state are not messages",
       json::array({text_message("$1", "@bob:hs"), edit_of("$2", "$1"), state("m.room.topic", {{"topic", "x"}}),
                    event("m.reaction", "$3", "@bob:hs", {{"m.relates_to", {{"rel_type", "m.annotation"}, {"event_id", "$1"}, {"key", "y"}}}})}),
       json::array(), json::object(), {1, 1, 0}},
      {"a redacted unread message no longer counts",
       json::array({text_message("$1", "@bob:hs"), text_message("$2", "@bob:hs"),
                    event("m.room.redaction", "$3", "@bob:hs", {{"redacts", "$2"}})}),
       json::array(), json::object(), {1, 1, 0}},
      {"notices are unread but do not notify; mentions count", json::array({notice, mention}), json::array(),
       json::object(), {2, 1, 1}},
      {"the server's counts are taken as given",
       json::array({text_message("$1", "@bob:hs"), text_message("$2", "@bob:hs")}), json::array(),
       {{"notification_count", 1}, {"highlight_count", 1}}, {2, 1, 1}},
      {"stale server counts after our receipt: messages are 0, which caps them",
       json::array({text_message("$1", "@bob:hs"), text_message("$2", "@bob:hs")}), json::array({receipt("$2")}),
       {{"notification_count", 2}, {"highlight_count", 1}}, {0, 2, 1}},
      {"read point unknown: messages never lag behind the server's counts",
       json::array({text_message("$9", "@bob:hs")}), json::array({receipt("$old")}), {{"notification_count", 5}}, {5, 5, 0}},
  };
  for (const auto& c : cases) {
    SummaryFeed feed;
    json data = {{"required_state", joined_room_state()}, {"timeline", c.timeline}};
    data.update(c.server);
    feed.room(data);
    for (const auto& r : c.receipts) feed.room(json::object(), {{"receipts", {{"rooms", {{kRoom, r}}}}}});
    EXPECT_EQ(feed.info().unread, c.expected) << c.name << ": got " << feed.info().unread.messages << "/"
                                              << feed.info().unread.notifications << "/" << feed.info().unread.mentions;
  }
}

TEST(UnreadCountsTest, GapsIgnoredUsersAndLaterAnswers) {
  SummaryFeed feed;
  feed.room({{"required_state", joined_room_state()},
             {"timeline", json::array({text_message("$1", "@bob:hs"), text_message("$2", "@bob:hs")})}});
  feed.room(json::object(), {{"receipts", {{"rooms", {{kRoom, receipt("$2")}}}}}});
  EXPECT_EQ(feed.info().unread.messages, 0u);

  // New messages in a later answer count; a receipt for an older event does not move the read point back.
  feed.room({{"timeline", json::array({text_message("$3", "@bob:hs"), text_message("$4", "@eve:hs")})}},
            {{"receipts", {{"rooms", {{kRoom, receipt("$1")}}}}}});
  EXPECT_EQ(feed.info().unread.messages, 2u);

  // Ignoring eve drops her message from the count.
  feed.sync(json::object(), {{"account_data", {{"global", json::array({{{"type", kIgnoredUserListType},
                                                                          {"content", {{"ignored_users", {{"@eve:hs", json::object()}}}}}}})}}}});
  EXPECT_EQ(feed.info().unread.messages, 1u);

  // A gap after the read point: what follows is counted as a lower bound.
  feed.room({{"limited", true}, {"timeline", json::array({text_message("$9", "@bob:hs")})}, {"notification_count", 4}});
  EXPECT_EQ(feed.info().unread.messages, 4u);
  EXPECT_EQ(feed.info().unread.notifications, 4u);
}

// What changed, against the reason bits of the notice it gives.
TEST(RoomInfoNoticesTest, EachChangeCarriesItsReason) {
  struct Case {
    const char* name;
    json data;
    json extensions;
    std::uint32_t expected;  // exact bits
  };
  const std::vector<Case> cases = {
      {"recency", {{"bump_stamp", 9}}, json::object(), kRoomUpdateRecencyStamp},
      {"message", {{"timeline", json::array({text_message("$5", "@bob:hs")})}}, json::object(),
       kRoomUpdateLatestEvent | kRoomUpdateReadReceipt},
      {"own receipt", json::object(), {{"receipts", {{"rooms", {{kRoom, receipt("$1")}}}}}}, kRoomUpdateReadReceipt},
      {"name", {{"required_state", json::array({state("m.room.name", {{"name", "New"}})})}}, json::object(),
       kRoomUpdateDisplayName},
      {"topic", {{"required_state", json::array({state("m.room.topic", {{"topic", "New"}})})}}, json::object(),
       kRoomUpdateNone},
      {"service members", {{"required_state", json::array({state("io.element.functional_members", {{"service_members", {"@b:hs"}}})})}},
       json::object(), kRoomUpdateActiveServiceMembers},
      {"heroes", {{"heroes", json::array({{{"user_id", "@zed:hs"}}})}}, json::object(),
       kRoomUpdateHeroes | kRoomUpdateDisplayName},
      // Leaving also renames the nameless room ("Empty Room (was Bob)") and,
      // being our own event, reads Bob's message.
      {"membership", {{"timeline", json::array({member(kMe, "leave")})}}, json::object(),
       kRoomUpdateMembership | kRoomUpdateNone | kRoomUpdateDisplayName | kRoomUpdateReadReceipt},
      {"fully read",
       json::object(),
       {{"account_data", {{"rooms", {{kRoom, json::array({{{"type", "m.fully_read"}, {"content", {{"event_id", "$1"}}}}})}}}}}},
       kRoomUpdateFullyRead},
      {"marked unread",
       json::object(),
       {{"account_data", {{"rooms", {{kRoom, json::array({{{"type", "m.marked_unread"}, {"content", {{"unread", true}}}}})}}}}}},
       kRoomUpdateUnreadMarker},
      {"tags",
       json::object(),
       {{"account_data", {{"rooms", {{kRoom, json::array({{{"type", "m.tag"}, {"content", {{"tags", json::object()}}}}})}}}}}},
       kRoomUpdateNone},
  };
  for (const auto& c : cases) {
    SummaryFeed feed;
    feed.room({{"required_state", json::array({state("m.room.create", json::object()), member(kMe, "join"),
                                               member("@bob:hs", "join", "Bob")})},
               {"timeline", json::array({text_message("$1", "@bob:hs")})},
               {"bump_stamp", 1}});
    auto notices = feed.base.subscribe_room_info_updates();
    feed.room(c.data, c.extensions);
    auto notice = notices.try_receive();
    ASSERT_TRUE(notice && notice->index() == 0) << c.name;
    EXPECT_EQ(std::get<0>(*notice).room_id, kRoom) << c.name;
    EXPECT_EQ(std::get<0>(*notice).reasons, c.expected) << c.name << ": got " << std::get<0>(*notice).reasons;
    EXPECT_FALSE(notices.try_receive().has_value()) << c.name << ": one notice per room and answer";
  }
}

TEST(RoomInfoNoticesTest, MDirectChangesNoticeTheRoomsTheyTouch) {
  SummaryFeed feed;
  feed.sync({{"!a:hs", {{"required_state", json::array({member(kMe, "join")})}}},
             {"!b:hs", {{"required_state", json::array({member(kMe, "join")})}}}});
  auto notices = feed.base.subscribe_room_info_updates();
  feed.sync(json::object(), {{"account_data", {{"global", json::array({{{"type", "m.direct"}, {"content", {{"@bob:hs", {"!b:hs"}}}}}})}}}});
  auto notice = notices.try_receive();
  ASSERT_TRUE(notice && notice->index() == 0);
  EXPECT_EQ(std::get<0>(*notice).room_id, "!b:hs");
  EXPECT_EQ(std::get<0>(*notice).reasons, static_cast<std::uint32_t>(kRoomUpdateNone));
  EXPECT_FALSE(notices.try_receive().has_value()) << "!a:hs did not change";
}

TEST(RoomInfoNoticesTest, ALaggingReceiverIsToldNoticesWereLost) {
  SummaryFeed feed;
  auto notices = feed.base.subscribe_room_info_updates();
  const std::size_t sent = BaseClient::kUpdateCapacity + 10;
  for (std::size_t i = 0; i < sent; ++i) feed.room({{"bump_stamp", static_cast<std::int64_t>(i + 1)}});
  auto first = notices.try_receive();
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->index(), 1u) << "the lag comes before the notices still held";
  EXPECT_EQ(std::get<1>(*first).missed, 10u);
  std::size_t held = 0;
  for (std::size_t i = 0; i < sent; ++i) {
    auto next = notices.try_receive();
    if (!next) break;
    ASSERT_EQ(next->index(), 0u);
    ++held;
  }
  EXPECT_EQ(held, BaseClient::kUpdateCapacity);
}

}  // namespace
}  // namespace matrix::room_summary_test
