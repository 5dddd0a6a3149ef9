#include <gtest/gtest.h>

#include <memory>

#include "matrix/api/account_data.hpp"
#include "matrix/api/api_client.hpp"
#include "matrix/api/devices.hpp"
#include "matrix/api/presence.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/testing/fault_server.hpp"

namespace matrix {
namespace {

using nlohmann::json;
using testing::CannedResponse;
using testing::FaultServer;

class AccountApiTest : public ::testing::Test {
 protected:
  void SetUp() override { api.set_session(Session{server.url(), "@me:hs", "DEV", "access", std::nullopt}); }

  Runtime rt;
  FaultServer server;
  std::shared_ptr<http::HttpClient> http = std::make_shared<http::HttpClient>(rt.executor());
  ApiClient api{http, server.url()};
};

TEST(ParseDevices, KeepsTheServersOrderAndLeavesMissingFieldsUnset) {
  const auto body = json::parse(R"({"devices":[
      {"device_id":"A","display_name":"Laptop","last_seen_ip":"10.0.0.1","last_seen_ts":1700},
      {"device_id":"B"},
      {"device_id":"C","display_name":null,"last_seen_ts":5}]})");
  auto devices = parse_devices(body);
  ASSERT_TRUE(devices.ok()) << devices.error().full_text();
  ASSERT_EQ(devices->size(), 3u);
  EXPECT_EQ((*devices)[0], (DeviceRecord{"A", "Laptop", "10.0.0.1", 1700}));
  EXPECT_EQ((*devices)[1], (DeviceRecord{"B", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ((*devices)[2], (DeviceRecord{"C", std::nullopt, std::nullopt, 5}));
}

TEST(ParseDevices, RefusesEntriesWithoutAnIdOrOfTheWrongShape) {
  for (const char* text : {R"({"devices":[{"display_name":"x"}]})", R"({"devices":{"A":{}}})",
                           R"({"devices":[{"device_id":"A","last_seen_ts":"yesterday"}]})"}) {
    EXPECT_FALSE(parse_devices(json::parse(text)).ok()) << text;
  }
  auto none = parse_devices(json::object());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(AccountApiTest, SetPresenceSendsOnlyTheStateToTheUsersStatus) {
  const std::string path = "/_matrix/client/v3/presence/@me:hs/status";
  server.on(path, CannedResponse::json(200, json::object()));
  const struct {
    PresenceState state;
    const char* text;
  } cases[] = {{PresenceState::Online, "online"},
               {PresenceState::Unavailable, "unavailable"},
               {PresenceState::Offline, "offline"}};
  for (const auto& c : cases) {
    auto done = rt.block_on(set_presence(api, "@me:hs", c.state));
    EXPECT_TRUE(done.ok()) << c.text;
  }
  const auto requests = server.requests(path);
  ASSERT_EQ(requests.size(), 3u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "PUT");
    EXPECT_EQ(json::parse(requests[i].body), (json{{"presence", cases[i].text}}));
  }
  // A state nobody can set is refused before anything is sent.
  EXPECT_FALSE(rt.block_on(set_presence(api, "@me:hs", PresenceState::Other)).ok());
  EXPECT_EQ(server.requests(path).size(), 3u);
}

TEST_F(AccountApiTest, SetPresencePassesTheServersRefusalOn) {
  const std::string path = "/_matrix/client/v3/presence/@me:hs/status";
  server.on(path, CannedResponse::matrix_error(403, "M_FORBIDDEN", "presence is disabled"));
  auto done = rt.block_on(set_presence(api, "@me:hs", PresenceState::Online));
  ASSERT_FALSE(done.ok());
  EXPECT_TRUE(done.error().is("M_FORBIDDEN"));
}

TEST_F(AccountApiTest, GlobalAccountDataReadsAbsentAsNothingAndWritesTheContent) {
  const std::string path = "/_matrix/client/v3/user/@me:hs/account_data/im.example.prefs";
  server.on_sequence(path, {CannedResponse::matrix_error(404, "M_NOT_FOUND", "no such data"),
                            CannedResponse::json(200, json{{"a", 1}}),
                            CannedResponse::matrix_error(500, "M_UNKNOWN", "boom")});
  auto absent = rt.block_on(get_global_account_data(api, "@me:hs", "im.example.prefs"));
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
  auto stored = rt.block_on(get_global_account_data(api, "@me:hs", "im.example.prefs"));
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(**stored, (json{{"a", 1}}));
  EXPECT_FALSE(rt.block_on(get_global_account_data(api, "@me:hs", "im.example.prefs")).ok());

  server.on(path, CannedResponse::json(200, json::object()));
  ASSERT_TRUE(rt.block_on(set_global_account_data(api, "@me:hs", "im.example.prefs", json{{"b", {1, 2}}})).ok());
  const auto requests = server.requests(path);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().method, "PUT");
  EXPECT_EQ(requests.back().body, R"({"b":[1,2]})");
}

TEST_F(AccountApiTest, GetDevicesReadsTheList) {
  server.on("/_matrix/client/v3/devices",
            CannedResponse::json(200, json::parse(R"({"devices":[{"device_id":"X","last_seen_ts":3}]})")));
  auto devices = rt.block_on(get_devices(api));
  ASSERT_TRUE(devices.ok());
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ(devices->front().device_id, "X");
  server.on("/_matrix/client/v3/devices", CannedResponse::matrix_error(500, "M_UNKNOWN", "down"));
  EXPECT_FALSE(rt.block_on(get_devices(api)).ok());
}

}  // namespace
}  // namespace matrix
