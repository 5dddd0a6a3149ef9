#include <gtest/gtest.h>

#include <limits>

#include "client/timeline_record_rules.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {
namespace {

using morvane_ffi::PollAnswerFfi;
using morvane_ffi::ReadReceipt;
using morvane_ffi::TimelineEvent;

constexpr auto kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();

TEST(SenderLabel, NameAmbiguityAndFallback) {
  struct Case {
    std::string_view name, user;
    bool ambiguous;
    std::string expected;
  } cases[] = {
      {"Alice", "@alice:hs", false, "Alice"},
      {"Alice", "@alice:hs", true, "Alice (@alice:hs)"},
      {"", "@alice:hs", true, "@alice:hs"},
      {"Alice", "", true, "Alice"},
      {"", "", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sender_label(c.name, c.user, c.ambiguous), c.expected);
}

TEST(VideoHints, GifForcesTheOtherFour) {
  TimelineEvent gif;
  gif.hint_gif = true;
  apply_gif_hint(gif);
  EXPECT_TRUE(gif.hint_autoplay && gif.hint_loop && gif.hint_no_audio && gif.hint_hide_controls);

  TimelineEvent plain;
  plain.hint_loop = true;
  apply_gif_hint(plain);
  EXPECT_TRUE(plain.hint_loop);
  EXPECT_FALSE(plain.hint_autoplay || plain.hint_no_audio || plain.hint_hide_controls || plain.hint_gif);
}

TEST(PollMaxSelections, AtLeastOneAndSaturating) {
  EXPECT_EQ(poll_max_selections(0), 1u);
  EXPECT_EQ(poll_max_selections(1), 1u);
  EXPECT_EQ(poll_max_selections(3), 3u);
  EXPECT_EQ(poll_max_selections(kU32Max), kU32Max);
  EXPECT_EQ(poll_max_selections(std::uint64_t{kU32Max} + 1), kU32Max);
}

TEST(PollResults, HiddenWhileUndisclosedAndRunning) {
  struct Case {
    const char* name;
    bool discloses, ended;
    std::vector<std::uint32_t> votes;
    bool visible;
    std::vector<std::uint32_t> shown;
    std::uint32_t total;
  } cases[] = {
      {"undisclosed running", false, false, {2, 5}, false, {0, 0}, 0},
      {"undisclosed ended", false, true, {2, 5}, true, {2, 5}, 7},
      {"disclosed running", true, false, {2, 5}, true, {2, 5}, 7},
      {"total saturates", true, false, {kU32Max, 5}, true, {kU32Max, 5}, kU32Max},
      {"no answers", true, true, {}, true, {}, 0},
  };
  for (const auto& c : cases) {
    TimelineEvent poll;
    for (std::size_t i = 0; i < c.votes.size(); ++i)
      poll.poll_answers.push_back(PollAnswerFfi{"a" + std::to_string(i), "A", c.votes[i], i == 1});
    finish_poll(poll, c.discloses, c.ended);
    EXPECT_EQ(poll.poll_ended, c.ended) << c.name;
    EXPECT_EQ(poll.poll_results_visible, c.visible) << c.name;
    EXPECT_EQ(poll.poll_total_votes, c.total) << c.name;
    ASSERT_EQ(poll.poll_answers.size(), c.shown.size()) << c.name;
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
      EXPECT_EQ(poll.poll_answers[i].votes, c.shown[i]) << c.name;
      EXPECT_EQ(poll.poll_answers[i].chosen_by_me, i == 1) << c.name;
    }
  }
}

TEST(LiveLocation, EndSaturates) {
  EXPECT_EQ(live_until_ms(1000, 500), 1500u);
  EXPECT_EQ(live_until_ms(kU64Max - 10, 10), kU64Max);
  EXPECT_EQ(live_until_ms(kU64Max - 10, 11), kU64Max);
  EXPECT_EQ(live_until_ms(kU64Max, kU64Max), kU64Max);
}

TEST(ThreadSummary, PatchRules) {
  const ThreadSummaryPatch patch{7, true, "Bob", "newer", 2000};
  struct Case {
    const char* name;
    bool root;
    std::uint64_t count;
    std::string body;
    std::uint64_t ts;
    ThreadSummaryPatch patch;
    std::uint64_t expect_count;
    std::string expect_body;
    std::uint64_t expect_ts;
  } cases[] = {
      {"not a root takes everything", false, 0, "", 0, patch, 7, "newer", 2000},
      {"root with older reply takes the latest, keeps count", true, 3, "old", 1000, patch, 3, "newer", 2000},
      {"root with equally new reply keeps it", true, 3, "old", 2000, patch, 3, "old", 2000},
      {"root with newer reply keeps it", true, 3, "old", 3000, patch, 3, "old", 3000},
      {"root with empty body takes the latest", true, 3, "", 3000, patch, 3, "newer", 2000},
      {"root and patch without latest: unchanged", true, 3, "old", 1000, ThreadSummaryPatch{9, false, "", "", 0}, 3,
       "old", 1000},
  };
  for (const auto& c : cases) {
    TimelineEvent ev;
    ev.is_thread_root = c.root;
    ev.thread_reply_count = c.count;
    ev.thread_latest_body = c.body;
    ev.thread_latest_ts_ms = c.ts;
    apply_thread_summary(ev, c.patch);
    EXPECT_TRUE(ev.is_thread_root) << c.name;
    EXPECT_EQ(ev.thread_reply_count, c.expect_count) << c.name;
    EXPECT_EQ(ev.thread_latest_body, c.expect_body) << c.name;
    EXPECT_EQ(ev.thread_latest_ts_ms, c.expect_ts) << c.name;
  }
}

TEST(ReadReceipts, NewestFirstThenUserIdBytewise) {
  std::vector<ReadReceipt> receipts = {
      {"@b:hs", "B", "", 100}, {"@a:hs", "A", "", 100}, {"@z:hs", "Z", "", 300},
      {"@\xC3\xA9:hs", "E", "", 100}, {"@c:hs", "C", "", 0},
  };
  sort_read_receipts(receipts);
  std::vector<std::string> order;
  for (const auto& r : receipts) order.push_back(r.user_id);
  EXPECT_EQ(order, (std::vector<std::string>{"@z:hs", "@a:hs", "@b:hs", "@\xC3\xA9:hs", "@c:hs"}));
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::timeline_convert
