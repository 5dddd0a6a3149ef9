#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "app/timeline_records.hpp"

namespace morvane {
namespace {

constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr auto kU32Max = std::numeric_limits<std::uint32_t>::max();

// Texts cross byte for byte: non-ASCII, an embedded NUL and JSON survive.
const std::string kOdd = std::string("Zo\xC3\xAB \xF0\x9F\x98\x80 ") + '\0' + " {\"k\":1}";

TEST(ReadReceiptTwin, EveryFieldCrossesBothWays) {
  const morvane_ffi::ReadReceipt cases[] = {
      {},
      {"@alice:hs", "Alice", "mxc://hs/a", 1'700'000'000'000},
      {kOdd, kOdd + "2", kOdd + "3", kU64Max},
  };
  for (const auto& ffi : cases) {
    const ReadReceipt twin = from_ffi(ffi);
    EXPECT_EQ(twin.user_id, ffi.user_id);
    EXPECT_EQ(twin.display_name, ffi.display_name);
    EXPECT_EQ(twin.avatar_url, ffi.avatar_url);
    EXPECT_EQ(twin.timestamp_ms, ffi.timestamp_ms);
    EXPECT_EQ(to_ffi(twin), ffi);
  }
}

TEST(PollAnswerTwin, EveryFieldCrossesBothWays) {
  const morvane_ffi::PollAnswerFfi cases[] = {
      {},
      {"a1", "Yes", 3, true},
      {kOdd, kOdd, kU32Max, false},
  };
  for (const auto& ffi : cases) {
    const PollAnswer twin = from_ffi(ffi);
    EXPECT_EQ(twin.id, ffi.id);
    EXPECT_EQ(twin.text, ffi.text);
    EXPECT_EQ(twin.votes, ffi.votes);
    EXPECT_EQ(twin.chosen_by_me, ffi.chosen_by_me);
    EXPECT_EQ(to_ffi(twin), ffi);
  }
}

TEST(UrlPreviewTwin, EveryFieldCrossesBothWays) {
  const morvane_ffi::UrlPreviewFfi cases[] = {
      {},
      {"https://a.example/x", "Title", "Desc", "https://a.example/", "mxc://hs/i", "", 640, 480},
      {kOdd, kOdd + "t", kOdd + "d", kOdd + "c", kOdd + "i", R"({"url":"mxc://hs/e","key":{}})", kU64Max, 1},
  };
  for (const auto& ffi : cases) {
    const UrlPreview twin = from_ffi(ffi);
    EXPECT_EQ(twin.matched_url, ffi.matched_url);
    EXPECT_EQ(twin.title, ffi.title);
    EXPECT_EQ(twin.description, ffi.description);
    EXPECT_EQ(twin.canonical_url, ffi.canonical_url);
    EXPECT_EQ(twin.image_url, ffi.image_url);
    EXPECT_EQ(twin.image_source, ffi.image_source);
    EXPECT_EQ(twin.image_width, ffi.image_width);
    EXPECT_EQ(twin.image_height, ffi.image_height);
    EXPECT_EQ(to_ffi(twin), ffi);
  }
}

TEST(UrlSpanTwin, EveryFieldCrossesBothWays) {
  const morvane_ffi::UrlSpan cases[] = {{}, {3, 22, "https://a.example/"}, {kU64Max - 1, kU64Max, kOdd}};
  for (const auto& ffi : cases) {
    const UrlSpan twin = from_ffi(ffi);
    EXPECT_EQ(twin.start, ffi.start);
    EXPECT_EQ(twin.end, ffi.end);
    EXPECT_EQ(twin.url, ffi.url);
    EXPECT_EQ(to_ffi(twin), ffi);
  }
}

// A timeline record as a callback hands it over: its vectors of sub-records
// become twins in order, and nothing is lost on the way back.
TEST(FfiVec, ConvertsTheVectorsOfATimelineRecordInOrder) {
  morvane_ffi::TimelineEvent ev;
  ev.read_receipts = {{"@z:hs", "Z", "", 300}, {"@a:hs", "@a:hs", "mxc://hs/a", 100}, {}};
  ev.poll_answers = {{"a", "A", 1, false}, {"b", "B", 0, true}};
  ev.link_previews = {{"https://x/", "X", "", "", "", "", 0, 0}};

  const auto receipts = ffi_vec<ReadReceipt>(ev.read_receipts);
  const auto answers = ffi_vec<PollAnswer>(ev.poll_answers);
  const auto previews = ffi_vec<UrlPreview>(ev.link_previews);
  ASSERT_EQ(receipts.size(), 3u);
  EXPECT_EQ(receipts[0].user_id, "@z:hs");
  EXPECT_EQ(receipts[1].user_id, "@a:hs");

  morvane_ffi::TimelineEvent back = ev;
  back.read_receipts.clear();
  back.poll_answers.clear();
  back.link_previews.clear();
  for (const auto& r : receipts) back.read_receipts.push_back(to_ffi(r));
  for (const auto& a : answers) back.poll_answers.push_back(to_ffi(a));
  for (const auto& p : previews) back.link_previews.push_back(to_ffi(p));
  EXPECT_EQ(back, ev);

  EXPECT_TRUE(ffi_vec<UrlSpan>(std::vector<morvane_ffi::UrlSpan>{}).empty());
}

}  // namespace
}  // namespace morvane
