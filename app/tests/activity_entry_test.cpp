#include <gtest/gtest.h>

#include "app/activity_entry.hpp"

namespace morvane {
namespace {

TEST(ActivityEntryTwin, FieldForFieldWithTheStatusRestricted) {
  const std::pair<std::uint8_t, ActivityStatus> cases[] = {
      {0, ActivityStatus::Idle},   {1, ActivityStatus::Running}, {2, ActivityStatus::Failed},
      {3, ActivityStatus::Idle},   {7, ActivityStatus::Idle},    {255, ActivityStatus::Idle},
  };
  for (const auto& [code, status] : cases) {
    const morvane_ffi::ActivityEntry f{"sync-supervisor", "Sync", "loop", code, 4, 1700000000000, 1700000005000,
                                       "connection refused"};
    EXPECT_EQ(from_ffi(f), (ActivityEntry{"sync-supervisor", "Sync", "loop", status, 4, 1700000000000,
                                          1700000005000, "connection refused"}))
        << int(code);
  }
}

TEST(ActivityEntryTwin, VectorKeepsTheEngineOrder) {
  const std::vector<morvane_ffi::ActivityEntry> f = {
      {"b", "Sync", "loop", 1, 1, 10, 0, ""},
      {"a", "Sync", "one-shot", 2, 2, 20, 30, "boom"},
  };
  const auto v = ffi_vec<ActivityEntry>(f);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].name, "b");
  EXPECT_EQ(v[0].status, ActivityStatus::Running);
  EXPECT_EQ(v[1].name, "a");
  EXPECT_EQ(v[1].message, "boom");
  EXPECT_TRUE(ffi_vec<ActivityEntry>(std::vector<morvane_ffi::ActivityEntry>{}).empty());
}

}  // namespace
}  // namespace morvane
