#include <gtest/gtest.h>

#include "matrix/api/url.hpp"

namespace matrix {
namespace {

struct EncodeCase {
  std::string raw;
  std::string encoded;
};

TEST(Url, PercentEncodesEverythingButUnreservedCharacters) {
  const EncodeCase cases[] = {
      {"!room:example.org", "%21room%3Aexample.org"},
      {"#alias:example.org", "%23alias%3Aexample.org"},
      {"$event/id+x=", "%24event%2Fid%2Bx%3D"},
      {"m.room.message", "m.room.message"},
      {"m1700000000000.7", "m1700000000000.7"},
      {"a b?&#%", "a%20b%3F%26%23%25"},
      {"A-Z_a~z.09", "A-Z_a~z.09"},
      {"\xC3\xA9", "%C3%A9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.raw), c.encoded) << c.raw;
}

TEST(Url, PathKeepsEachIdInItsOwnSegment) {
  EXPECT_EQ(make_path({"_matrix", "client", "v3", "rooms", "!a/b:c", "send", "m.room.message", "t?1"}),
            "/_matrix/client/v3/rooms/%21a%2Fb%3Ac/send/m.room.message/t%3F1");
}

TEST(Url, QueryEncodesValuesAndKeepsRepeatedKeys) {
  EXPECT_EQ(make_query({}), "");
  EXPECT_EQ(make_query({{"via", "a.org"}, {"via", "b.org:8448"}}), "?via=a.org&via=b.org%3A8448");
  EXPECT_EQ(make_query({{"filter", R"({"types":["m.room.message"]})"}, {"dir", "b"}}),
            "?filter=%7B%22types%22%3A%5B%22m.room.message%22%5D%7D&dir=b");
  EXPECT_EQ(make_query({{"from", "t1 2&3"}}), "?from=t1%202%263");
}

TEST(Url, JoinsBaseUrlsWithAndWithoutTrailingSlashOrPrefix) {
  const struct {
    std::string base;
    std::string expected;
  } cases[] = {
      {"http://127.0.0.1:8008", "http://127.0.0.1:8008/_matrix/client/versions?x=1"},
      {"http://127.0.0.1:8008/", "http://127.0.0.1:8008/_matrix/client/versions?x=1"},
      {"https://example.org/matrix//", "https://example.org/matrix/_matrix/client/versions?x=1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join_url(c.base, "/_matrix/client/versions", {{"x", "1"}}), c.expected) << c.base;
}

}  // namespace
}  // namespace matrix
