#include <gtest/gtest.h>

#include "client/identifiers.hpp"
#include "matrix/client/client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/testing/fault_server.hpp"

namespace morvane_sdk_ffi::client {
namespace {

TEST(RequireRoom, FindsKnownRoomsAndNamesBothFailures) {
  matrix::Runtime rt;
  matrix::testing::FaultServer server;
  matrix::ClientBuilder builder;
  builder.server_name_or_homeserver_url(server.url())
      .http_client(std::make_shared<matrix::http::HttpClient>(rt.executor()));
  auto client = rt.block_on(builder.build());
  ASSERT_TRUE(client.ok());

  matrix::SlidingSyncResponse answer;
  answer.pos = "1";
  answer.rooms["!known:hs.example"].initial = true;
  (*client)->base().process_response(answer, false, "@me:hs.example");

  auto known = require_room(**client, "!known:hs.example");
  ASSERT_TRUE(known.ok()) << known.error().full_text();
  ASSERT_TRUE(*known);
  EXPECT_EQ((*known)->room_id(), "!known:hs.example");

  auto unknown = require_room(**client, "!other:hs.example");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().full_text(), "room not found");

  for (const char* bad : {"", "known:hs.example", "!known:", "#alias:hs.example"}) {
    auto invalid = require_room(**client, bad);
    ASSERT_FALSE(invalid.ok()) << bad;
    EXPECT_EQ(invalid.error().full_text().rfind("invalid room id: ", 0), 0u) << invalid.error().full_text();
    EXPECT_GT(invalid.error().full_text().size(), std::string("invalid room id: ").size());
  }
  EXPECT_TRUE(server.all_requests().empty());
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
