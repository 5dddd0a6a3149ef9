#include <gtest/gtest.h>

#include <string>

#include "matrix/api/room_id.hpp"

namespace matrix {
namespace {

TEST(RoomId, GrammarOfBothForms) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"!abc:example.org", true},
      {"!abc:example.org:8448", true},
      {"!abc:[::1]:8448", true},
      {"!abc:127.0.0.1", true},
      {"!31hneApxJ_1o-63DmFrpeqnkFfWppnzWso1JvH3ogLM", true},
      {"", false},
      {"abc:example.org", false},
      {"#alias:example.org", false},
      {"!", false},
      {"!:example.org", false},
      {"!abc:", false},
      {"!abc:exa mple.org", false},
      {"!abc:example.org:port", false},
      {"!abc:[::1", false},
      {"!not base64", false},
      {std::string("!ab\0c:example.org", 17), false},
      {"!" + std::string(250, 'a') + ":e.org", false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_room_id(c.text);
    EXPECT_EQ(parsed.ok(), c.ok) << c.text;
    if (parsed.ok()) {
      EXPECT_EQ(*parsed, c.text);
    } else {
      EXPECT_FALSE(parsed.error().message.empty()) << c.text;
    }
  }
}

}  // namespace
}  // namespace matrix
