#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "matrix/api/api_client.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/testing/endpoints.hpp"
#include "matrix/testing/fault_server.hpp"

using namespace std::chrono_literals;

namespace matrix {
namespace {

using nlohmann::json;
using testing::CannedResponse;
using testing::FaultServer;

using testing::kRefreshPath;
using testing::kWhoamiPath;

class ApiClientTest : public ::testing::Test {
 protected:
  Session session(std::optional<std::string> refresh_token = "old-refresh") {
    return Session{server.url(), "@me:hs", "DEV", "old-access", std::move(refresh_token)};
  }

  static std::string auth_header(const testing::RecordedRequest& r) {
    return std::string(r.header("Authorization").value_or(""));
  }

  Runtime rt;
  FaultServer server;
  std::shared_ptr<http::HttpClient> http = std::make_shared<http::HttpClient>(rt.executor());
  ApiClient api{http, server.url()};
};

TEST_F(ApiClientTest, AnswersBecomeJsonOrTypedErrors) {
  api.set_session(session());
  const struct {
    const char* name;
    CannedResponse response;
    ErrorKind kind;
    int status;
    const char* errcode;
    std::optional<std::int64_t> retry_after_ms;
  } cases[] = {
      {"forbidden", CannedResponse::matrix_error(403, "M_FORBIDDEN", "no"), ErrorKind::Http, 403, "M_FORBIDDEN", {}},
      {"rate limited", CannedResponse::matrix_error(429, "M_LIMIT_EXCEEDED", "slow down", 2500), ErrorKind::Http, 429,
       "M_LIMIT_EXCEEDED", 2500},
      {"html error page", CannedResponse::text(502, "<html>bad gateway</html>"), ErrorKind::Http, 502, "", {}},
      {"malformed success", CannedResponse::malformed_json(), ErrorKind::Parse, 0, "", {}},
      {"success without the id", CannedResponse::json(200, json::object()), ErrorKind::Parse, 0, "", {}},
  };
  for (const auto& c : cases) {
    server.on(kWhoamiPath, c.response);
    auto r = rt.block_on(api.whoami());
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().describe();
    EXPECT_EQ(r.error().http_status, c.status) << c.name;
    EXPECT_EQ(r.error().errcode, c.errcode) << c.name;
    EXPECT_EQ(r.error().retry_after_ms, c.retry_after_ms) << c.name;
  }

  server.on(kWhoamiPath, CannedResponse::json(200, {{"user_id", "@me:hs"}, {"device_id", "DEV"}}));
  auto ok = rt.block_on(api.whoami());
  ASSERT_TRUE(ok.ok()) << ok.error().describe();
  EXPECT_EQ(ok->user_id, "@me:hs");
  EXPECT_EQ(auth_header(server.requests(kWhoamiPath).back()), "Bearer old-access");
}

TEST_F(ApiClientTest, RequestsNeedASessionUnlessUnauthenticated) {
  auto r = rt.block_on(api.whoami());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidArgument);
  EXPECT_EQ(server.hits(kWhoamiPath), 0u);

  server.on("/_matrix/client/versions", CannedResponse::json(200, {{"versions", {"v1.11"}}}));
  auto v = rt.block_on(api.versions());
  ASSERT_TRUE(v.ok()) << v.error().describe();
  EXPECT_FALSE(server.requests("/_matrix/client/versions")[0].header("Authorization").has_value());
  // Cached: the second call does not ask again.
  ASSERT_TRUE(rt.block_on(api.versions()).ok());
  EXPECT_EQ(server.hits("/_matrix/client/versions"), 1u);
}

TEST_F(ApiClientTest, IdsAreEncodedOnTheWire) {
  api.set_session(session());
  const std::string decoded = "/_matrix/client/v3/rooms/!r/x:hs/send/m.room.message/t 1";
  server.on(decoded, CannedResponse::json(200, {{"event_id", "$e"}}));
  auto r = rt.block_on(api.send_text("!r/x:hs", "hi", "t 1"));
  ASSERT_TRUE(r.ok()) << r.error().describe();
  EXPECT_EQ(*r, "$e");
  auto sent = server.requests(decoded);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_NE(sent[0].target.find("/rooms/%21r%2Fx%3Ahs/send/m.room.message/t%201"), std::string::npos) << sent[0].target;
  EXPECT_EQ(json::parse(sent[0].body), json::parse(R"({"msgtype":"m.text","body":"hi"})"));
}

TEST_F(ApiClientTest, RetriesRateLimitsOnlyWhenAsked) {
  api.set_session(session());
  server.on_sequence(kWhoamiPath, {CannedResponse::matrix_error(429, "M_LIMIT_EXCEEDED", "wait", 5),
                               CannedResponse::json(200, {{"user_id", "@me:hs"}})});
  auto once = rt.block_on(api.request_json("GET", kWhoamiPath));
  ASSERT_FALSE(once.ok());
  EXPECT_TRUE(once.error().is("M_LIMIT_EXCEEDED"));

  server.on_sequence(kWhoamiPath, {CannedResponse::matrix_error(429, "M_LIMIT_EXCEEDED", "wait", 5),
                               CannedResponse::json(200, {{"user_id", "@me:hs"}})});
  RequestOptions options;
  options.retry = http::RetryPolicy{3, 5ms, 50ms};
  auto retried = rt.block_on(api.request_json("GET", kWhoamiPath, {}, std::nullopt, options));
  ASSERT_TRUE(retried.ok()) << retried.error().describe();
  EXPECT_EQ(server.hits(kWhoamiPath), 3u);
}

TEST_F(ApiClientTest, UnknownTokenIsRefreshedOnceAndTheRequestReplayed) {
  api.set_session(session());
  auto watcher = api.subscribe_session();
  server.on_sequence(kWhoamiPath, {CannedResponse::matrix_error(401, "M_UNKNOWN_TOKEN", "expired"),
                               CannedResponse::json(200, {{"user_id", "@me:hs"}})});
  server.on(kRefreshPath, CannedResponse::json(200, {{"access_token", "new-access"}, {"refresh_token", "new-refresh"},
                                                 {"expires_in_ms", 60000}}));

  auto r = rt.block_on(api.whoami());
  ASSERT_TRUE(r.ok()) << r.error().describe();

  auto refreshes = server.requests(kRefreshPath);
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(json::parse(refreshes[0].body), json::parse(R"({"refresh_token":"old-refresh"})"));
  EXPECT_FALSE(refreshes[0].header("Authorization").has_value());
  auto calls = server.requests(kWhoamiPath);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(auth_header(calls[0]), "Bearer old-access");
  EXPECT_EQ(auth_header(calls[1]), "Bearer new-access");

  auto now = api.session();
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(now->access_token, "new-access");
  EXPECT_EQ(now->refresh_token, "new-refresh");
  auto published = rt.block_on(watcher.changed());
  ASSERT_TRUE(published.ok() && published->has_value() && (*published)->has_value());
  EXPECT_EQ((**published)->access_token, "new-access");
}

TEST_F(ApiClientTest, ConcurrentRejectionsShareOneRefresh) {
  api.set_session(session());
  constexpr int kRequests = 4;
  std::vector<CannedResponse> answers(kRequests, CannedResponse::matrix_error(401, "M_UNKNOWN_TOKEN", "expired"));
  answers.push_back(CannedResponse::json(200, {{"user_id", "@me:hs"}}));
  server.on_sequence(kWhoamiPath, answers);
  // Slow enough that every rejected request arrives while it is in flight.
  server.on(kRefreshPath, CannedResponse::slow(300ms, CannedResponse::json(200, {{"access_token", "new-access"}})));

  std::vector<JoinHandle<Result<WhoAmI>>> jobs;
  for (int i = 0; i < kRequests; ++i) jobs.push_back(rt.spawn(api.whoami()));
  for (auto& job : jobs) {
    auto r = job.wait();
    EXPECT_TRUE(r.ok()) << r.error().describe();
  }
  EXPECT_EQ(server.hits(kRefreshPath), 1u);
  EXPECT_EQ(server.hits(kWhoamiPath), 2u * kRequests);
  // Without a new refresh token in the answer the old one stays.
  EXPECT_EQ(api.session()->refresh_token, "old-refresh");
}

TEST_F(ApiClientTest, FailedRefreshReturnsTheOriginalRejection) {
  api.set_session(session());
  server.on(kWhoamiPath, CannedResponse::json(401, {{"errcode", "M_UNKNOWN_TOKEN"}, {"error", "expired"},
                                                {"soft_logout", true}}));
  server.on(kRefreshPath, CannedResponse::matrix_error(401, "M_UNKNOWN_TOKEN", "refresh token unknown"));

  auto r = rt.block_on(api.whoami());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is("M_UNKNOWN_TOKEN"));
  EXPECT_EQ(r.error().http_status, 401);
  EXPECT_TRUE(r.error().soft_logout);
  EXPECT_EQ(r.error().message, "expired");
  EXPECT_EQ(server.hits(kRefreshPath), 1u);
  EXPECT_EQ(server.hits(kWhoamiPath), 1u);
  EXPECT_EQ(api.session()->access_token, "old-access");
}

TEST_F(ApiClientTest, WithoutRefreshTokenARejectionIsFinal) {
  api.set_session(session(std::nullopt));
  server.on(kWhoamiPath, CannedResponse::matrix_error(401, "M_UNKNOWN_TOKEN", "expired"));
  auto r = rt.block_on(api.whoami());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is("M_UNKNOWN_TOKEN"));
  EXPECT_EQ(server.hits(kRefreshPath), 0u);
  auto forced = rt.block_on(api.refresh());
  EXPECT_FALSE(forced.ok());
}

TEST_F(ApiClientTest, LoginSendsPasswordIdentifierAndAdoptsTheSession) {
  server.on("/_matrix/client/v3/login",
            CannedResponse::json(200, {{"user_id", "@me:hs"}, {"device_id", "DEV"}, {"access_token", "at"},
                                       {"refresh_token", "rt"}}));
  auto r = rt.block_on(api.login_password("me", "pw", "Morvane test", std::nullopt));
  ASSERT_TRUE(r.ok()) << r.error().describe();
  EXPECT_EQ(api.session(), *r);
  EXPECT_EQ(r->homeserver_url, server.url());
  auto sent = server.requests("/_matrix/client/v3/login");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::parse(sent[0].body), json::parse(R"({
    "type": "m.login.password", "identifier": {"type": "m.id.user", "user": "me"},
    "password": "pw", "refresh_token": true, "initial_device_display_name": "Morvane test"})"));
}

TEST_F(ApiClientTest, RegistrationAnswersTheDummyStage) {
  const char* path = "/_matrix/client/v3/register";
  server.on_sequence(path, {CannedResponse::json(401, json::parse(R"({"session":"uia1","params":{},
                              "flows":[{"stages":["m.login.recaptcha"]},{"stages":["m.login.dummy"]}]})")),
                            CannedResponse::json(200, {{"user_id", "@new:hs"}, {"device_id", "D"},
                                                       {"access_token", "at"}})});
  auto r = rt.block_on(api.register_user("new", "pw"));
  ASSERT_TRUE(r.ok()) << r.error().describe();
  EXPECT_EQ(r->user_id, "@new:hs");
  auto sent = server.requests(path);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(json::parse(sent[0].body).contains("auth"));
  EXPECT_EQ(json::parse(sent[1].body)["auth"], json::parse(R"({"type":"m.login.dummy","session":"uia1"})"));

  server.on(path, CannedResponse::json(401, json::parse(R"({"session":"uia2","flows":[{"stages":["m.login.email.identity"]}]})")));
  auto refused = rt.block_on(api.register_user("other", "pw"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().http_status, 401);
}

TEST_F(ApiClientTest, TransactionIdsAreUnique) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(seen.insert(api.new_txn_id()).second);
}

}  // namespace
}  // namespace matrix
