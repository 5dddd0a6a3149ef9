#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "matrix/api/api_client.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/testing/endpoints.hpp"
#include "matrix/testing/fault_server.hpp"

namespace matrix {
namespace {

using nlohmann::json;
using testing::CannedResponse;
using testing::FaultServer;

using testing::kRefreshPath;
using testing::kWhoamiPath;

std::vector<BroadcastItem<SessionChange>> drain(Broadcast<SessionChange>::Receiver& changes) {
  std::vector<BroadcastItem<SessionChange>> out;
  while (auto item = changes.try_receive()) out.push_back(*item);
  return out;
}

CannedResponse unknown_token(bool soft_logout) {
  return CannedResponse::json(
      401, {{"errcode", "M_UNKNOWN_TOKEN"}, {"error", "Unknown access token"}, {"soft_logout", soft_logout}});
}

TEST(ApiSessionChanges, EachWayARequestMeetsARefusedTokenIsReportedOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> refresh_token;
    CannedResponse whoami_first;
    std::optional<CannedResponse> refresh;
    std::vector<SessionChange> expected;
  };
  const json whoami = {{"user_id", "@me:hs"}, {"device_id", "DEV"}};
  const json tokens = {{"access_token", "new-access"}, {"refresh_token", "new-refresh"}};
  std::vector<Case> cases;
  cases.push_back({"no refresh token, soft logout", std::nullopt, unknown_token(true), std::nullopt,
                   {SessionChange::unknown_token(true)}});
  cases.push_back({"no refresh token, hard logout", std::nullopt, unknown_token(false), std::nullopt,
                   {SessionChange::unknown_token(false)}});
  cases.push_back({"expired token refreshed", "old-refresh", unknown_token(false), CannedResponse::json(200, tokens),
                   {SessionChange::tokens_refreshed()}});
  cases.push_back({"refresh token refused too", "old-refresh", unknown_token(true),
                   CannedResponse::matrix_error(401, "M_UNKNOWN_TOKEN", "refresh token unknown"),
                   {SessionChange::unknown_token(true)}});
  // The server could not be asked: the session is not over.
  cases.push_back({"refresh hit a server error", "old-refresh", unknown_token(false),
                   CannedResponse::matrix_error(500, "M_UNKNOWN", "oops"), {}});
  cases.push_back({"another refusal is no session change", std::nullopt,
                   CannedResponse::matrix_error(403, "M_FORBIDDEN", "no"), std::nullopt, {}});

  for (auto& c : cases) {
    Runtime rt;
    FaultServer server;
    auto http = std::make_shared<http::HttpClient>(rt.executor());
    ApiClient api(http, server.url());
    api.set_session(Session{server.url(), "@me:hs", "DEV", "old-access", c.refresh_token});
    server.on_sequence(kWhoamiPath, {c.whoami_first, CannedResponse::json(200, whoami)});
    if (c.refresh) server.on(kRefreshPath, *c.refresh);
    auto changes = api.subscribe_session_changes();

    (void)rt.block_on(api.whoami());
    std::vector<BroadcastItem<SessionChange>> expected;
    for (const auto& e : c.expected) expected.emplace_back(e);
    const auto seen = drain(changes);
    ASSERT_EQ(seen.size(), expected.size()) << c.name;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      ASSERT_EQ(seen[i].index(), 0u) << c.name;
      EXPECT_EQ(std::get<0>(seen[i]), std::get<0>(expected[i])) << c.name;
    }
  }
}

TEST(ApiSessionChanges, AnExplicitRefreshIsReportedAndTheChannelClosesWithTheClient) {
  Runtime rt;
  FaultServer server;
  auto http = std::make_shared<http::HttpClient>(rt.executor());
  auto api = std::make_unique<ApiClient>(http, server.url());
  api->set_session(Session{server.url(), "@me:hs", "DEV", "old-access", "old-refresh"});
  server.on(kRefreshPath, CannedResponse::json(200, {{"access_token", "a2"}, {"refresh_token", "r2"}}));
  auto changes = api->subscribe_session_changes();
  ASSERT_TRUE(rt.block_on(api->refresh()).ok());
  ASSERT_TRUE(rt.block_on(api->refresh()).ok());
  EXPECT_EQ(drain(changes).size(), 2u);

  api.reset();
  auto after = rt.block_on([](Broadcast<SessionChange>::Receiver r) -> asio::awaitable<bool> {
    auto item = co_await r.receive();
    co_return item.has_value();
  }(changes));
  ASSERT_TRUE(after.ok());
  EXPECT_FALSE(*after);
}

}  // namespace
}  // namespace matrix
