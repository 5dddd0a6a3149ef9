#include <gtest/gtest.h>

#include <vector>

#include "app/shared_records.hpp"

namespace morvane {
namespace {

TEST(AccountRecordTwins, DevicesCrossInOrderWithUnknownVerificationClamped) {
  const std::vector<morvane_ffi::DeviceFfi> listed = {
      {"DEV", "This laptop", "10.0.0.2", 1700000000000, 2, true},
      {"OLD", "", "", 0, 1, false},
      {"ODD", "Phone", "::1", 5, 3, false},
      {"ZERO", "", "", 6, 0, false},
  };
  const auto devices = ffi_vec<Device>(listed);
  ASSERT_EQ(devices.size(), 4u);
  EXPECT_EQ(devices[0], (Device{"DEV", "This laptop", "10.0.0.2", 1700000000000, 2, true}));
  EXPECT_EQ(devices[1], (Device{"OLD", "", "", 0, 1, false}));
  EXPECT_EQ(devices[2], (Device{"ODD", "Phone", "::1", 5, 0, false}));
  EXPECT_EQ(devices[3].verification, 0u);
  EXPECT_EQ(from_ffi(morvane_ffi::DeviceFfi{"X", "", "", 0, 255, false}).verification, 0u);
}

TEST(AccountRecordTwins, UpdateResultCrossesWhole) {
  EXPECT_EQ(from_ffi(morvane_ffi::UpdateResultFfi{true, "1.2.3", "https://code.example/r/v1.2.3"}),
            (UpdateResult{true, "1.2.3", "https://code.example/r/v1.2.3"}));
  EXPECT_EQ(from_ffi(morvane_ffi::UpdateResultFfi{}), UpdateResult{});
}

}  // namespace
}  // namespace morvane
