#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "morvane_ffi/values.hpp"

namespace {

TEST(TextView, OnlyWellFormedUtf8Crosses) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ascii", "hello", true},
      {"embedded NUL", std::string("a\0b", 3), true},
      {"two-byte", "\xC3\xA9", true},
      {"three-byte", "\xE2\x82\xAC", true},
      {"four-byte", "\xF0\x9F\x98\x80", true},
      {"largest scalar", "\xF4\x8F\xBF\xBF", true},
      {"stray continuation", "\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"truncated", "\xE2\x82", false},
      {"bad continuation", "\xE2\x28\xA1", false},
      {"invalid lead", "\xFF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(morvane_ffi::is_valid_utf8(c.bytes), c.valid) << c.name;
    if (c.valid) {
      EXPECT_EQ(morvane_ffi::text_view(c.bytes), c.bytes) << c.name;
    } else {
      EXPECT_THROW((void)morvane_ffi::text_view(c.bytes), std::invalid_argument) << c.name;
    }
  }
}

TEST(OpResult, StartsAsAFailureWithoutText) {
  const morvane_ffi::OpResult r;
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.message.empty());
}

}  // namespace
