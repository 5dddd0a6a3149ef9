#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "matrix/core/log.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/http/json_body.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/runtime/time.hpp"
#include "matrix/testing/fault_server.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace matrix::http {
namespace {

using matrix::testing::CannedResponse;
using matrix::testing::FaultServer;

// Far longer than any test may take: answering this late means the client waited for it.
constexpr auto kStall = 30s;
// Generous bound for "promptly", so a loaded machine does not fail the tests.
constexpr auto kPromptly = 5s;

Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

RetryPolicy retries(int attempts, std::chrono::milliseconds initial, std::chrono::milliseconds max = 10s) {
  RetryPolicy p;
  p.max_attempts = attempts;
  p.initial_backoff = initial;
  p.max_backoff = max;
  return p;
}

bool eventually(const std::function<bool()>& condition, Clock::duration limit = kPromptly) {
  auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Talks to the fault server directly even where the environment names a proxy.
ClientConfig direct() {
  ClientConfig config;
  config.proxy = "";
  return config;
}

class HttpClientTest : public ::testing::Test {
 protected:
  // Declared in this order so the client goes first, then the runtime, then the server.
  FaultServer server;
  Runtime rt;
  HttpClient client{rt.executor(), direct()};

  Result<Response> send(Request r) { return rt.block_on(client.send(std::move(r))); }
  Result<Response> send_with_retry(Request r, RetryPolicy p) {
    return rt.block_on(client.send_with_retry(std::move(r), p));
  }
  void wait_for_hits(const std::string& path, std::size_t n) {
    ASSERT_TRUE(eventually([&] { return server.hits(path) >= n; })) << path << " was not requested";
  }
};

TEST_F(HttpClientTest, AnswerCarriesStatusBodyHeadersAndPeer) {
  server.on("/hello", CannedResponse::json(200, {{"hi", 1}}).with_header("X-Trace", "abc"));
  Request request = get(server.url("/hello"));
  request.headers.emplace_back("X-Client", "yes");
  auto r = send(request);
  ASSERT_TRUE(r.ok()) << r.error().describe();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, R"({"hi":1})");
  EXPECT_EQ(r->header("x-trace"), "abc");
  EXPECT_EQ(r->header("Content-Type"), "application/json");
  EXPECT_EQ(r->peer_address, "127.0.0.1");
  EXPECT_EQ(r->effective_url, server.url("/hello"));

  request.user_agent = "Other/2";
  ASSERT_TRUE(send(request).ok());
  auto seen = server.requests("/hello");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("X-Client"), "yes");
  EXPECT_EQ(seen[0].header("User-Agent"), "Morvane");
  EXPECT_EQ(seen[1].header("User-Agent"), "Other/2");
}

TEST_F(HttpClientTest, MethodsAndBodiesReachTheServer) {
  server.on("/m", CannedResponse::json(200, nlohmann::json::object()));
  struct Case {
    std::string method;
    std::string body;
  };
  const Case cases[] = {
      {"GET", ""},    {"POST", R"({"a":1})"}, {"POST", ""},
      {"PUT", "{}"},  {"DELETE", ""},         {"PATCH", "p"},
      {"PUT", std::string(300'000, 'x')},  // large enough for curl to think of 100-continue
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " with " + std::to_string(c.body.size()) + " bytes");
    Request request = get(server.url("/m"));
    request.method = c.method;
    request.body = c.body;
    if (!c.body.empty()) request.headers.emplace_back("Content-Type", "application/json");
    auto r = send(request);
    ASSERT_TRUE(r.ok()) << r.error().describe();
    EXPECT_EQ(r->status, 200);
    auto seen = server.requests("/m").back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.body, c.body);
    if (c.method == "POST" || c.method == "PUT") {
      EXPECT_EQ(seen.header("Content-Length"), std::to_string(c.body.size()));
    }
  }
}

TEST_F(HttpClientTest, MatrixErrorStatusIsAResponse) {
  server.on("/missing", CannedResponse::matrix_error(404, "M_NOT_FOUND", "No such room"));
  auto r = send(get(server.url("/missing")));
  ASSERT_TRUE(r.ok()) << r.error().describe();
  EXPECT_EQ(r->status, 404);
  EXPECT_FALSE(r->is_success());
  auto error = Error::from_http(r->status, r->body);
  EXPECT_EQ(error.kind, ErrorKind::Http);
  EXPECT_EQ(error.errcode, "M_NOT_FOUND");
  EXPECT_EQ(error.message, "No such room");
}

TEST_F(HttpClientTest, PlainSendDoesNotRetryA429) {
  server.on_sequence("/limited", {CannedResponse::matrix_error(429, "M_LIMIT_EXCEEDED", "slow down", 300),
                                  CannedResponse::json(200, nlohmann::json::object())});
  auto r = send(get(server.url("/limited")));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 429);
  EXPECT_EQ(server.hits("/limited"), 1u);
}

TEST_F(HttpClientTest, RetriedA429AfterTheWaitTheServerAsksFor) {
  struct Case {
    const char* name;
    CannedResponse limited;
    std::chrono::milliseconds min_gap;
  };
  // The back-off is 150 ms, so the first two cases only pass if the server's hint is used.
  const Case cases[] = {
      {"retry_after_ms in the body", CannedResponse::matrix_error(429, "M_LIMIT_EXCEEDED", "slow", 300), 300ms},
      {"Retry-After header",
       CannedResponse::matrix_error(429, "M_LIMIT_EXCEEDED", "slow").with_header("Retry-After", "1"), 1000ms},
      {"back-off without a hint", CannedResponse::matrix_error(429, "M_LIMIT_EXCEEDED", "slow"), 150ms},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/limited/" + std::to_string(n++);
    server.on_sequence(path, {c.limited, CannedResponse::json(200, {{"ok", true}})});
    auto r = send_with_retry(get(server.url(path)), retries(3, 150ms));
    ASSERT_TRUE(r.ok()) << r.error().describe();
    EXPECT_EQ(r->status, 200);
    auto times = server.hit_times(path);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[1] - times[0], c.min_gap - 10ms);
  }
}

TEST_F(HttpClientTest, RetryReturnsThe429WhenItCannotWait) {
  struct Case {
    const char* name;
    CannedResponse limited;
    std::size_t expected_hits;
  };
  const Case cases[] = {
      {"attempts run out", CannedResponse::matrix_error(429, "M_LIMIT_EXCEEDED", "slow", 20), 3},
      {"asked to wait beyond max_backoff", CannedResponse::matrix_error(429, "M_LIMIT_EXCEEDED", "slow", 60'000), 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/always-limited/" + std::to_string(n++);
    server.on(path, c.limited);
    auto r = send_with_retry(get(server.url(path)), retries(3, 20ms, 5s));
    ASSERT_TRUE(r.ok()) << r.error().describe();
    EXPECT_EQ(r->status, 429);
    EXPECT_EQ(server.hits(path), c.expected_hits);
  }
}

TEST_F(HttpClientTest, TransportFailuresAreErrorsThatNameNoSecrets) {
  server.on("/fail/dropped", CannedResponse::dropped());
  const std::pair<const char*, std::string> cases[] = {
      {"connection refused", fmt::format("http://127.0.0.1:{}/fail/refused", FaultServer::unused_port())},
      {"connection dropped", server.url("/fail/dropped")},
  };
  for (const auto& [name, url] : cases) {
    SCOPED_TRACE(name);
    Request request = get(url + "?access_token=SECRET_QUERY");
    request.method = "POST";
    request.body = R"({"password":"SECRET_BODY"})";
    request.headers.emplace_back("Authorization", "Bearer SECRET_HEADER");
    auto r = send(request);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Transport) << r.error().describe();
    EXPECT_NE(r.error().message.find("/fail/"), std::string::npos) << r.error().message;
    EXPECT_EQ(r.error().describe().find("SECRET"), std::string::npos) << r.error().describe();
  }
}

TEST_F(HttpClientTest, DroppedConnectionIsRetried) {
  server.on_sequence("/flaky", {CannedResponse::dropped(), CannedResponse::json(200, {{"ok", true}})});
  auto r = send_with_retry(get(server.url("/flaky")), retries(3, 20ms));
  ASSERT_TRUE(r.ok()) << r.error().describe();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(server.hits("/flaky"), 2u);
}

TEST_F(HttpClientTest, AnswerSlowerThanTheTimeoutIsATimeout) {
  server.on("/slow", CannedResponse::slow(kStall));
  ClientConfig config = direct();
  config.request_timeout = 200ms;
  HttpClient short_default(rt.executor(), config);
  Request per_request = get(server.url("/slow"));
  per_request.timeout = 200ms;

  const std::pair<const char*, std::function<Result<Response>()>> cases[] = {
      {"request.timeout", [&] { return send(per_request); }},
      {"config.request_timeout", [&] { return rt.block_on(short_default.send(get(server.url("/slow")))); }},
  };
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name);
    auto start = Clock::now();
    auto r = run();
    auto took = Clock::now() - start;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Timeout) << r.error().describe();
    EXPECT_GE(took, 190ms);
    EXPECT_LT(took, kPromptly);
  }
}

TEST_F(HttpClientTest, InterruptedSendEndsPromptlyAndLeavesNoTransfer) {
  struct Case {
    const char* name;
    ErrorKind expected;
    std::function<Result<Response>(const std::string& path)> run;
  };
  const Case cases[] = {
      {"job aborted", ErrorKind::Cancelled,
       [&](const std::string& path) {
         auto job = rt.spawn(client.send(get(server.url(path))));
         wait_for_hits(path, 1);
         job.abort();
         return job.wait();
       }},
      {"cancel token", ErrorKind::Cancelled,
       [&](const std::string& path) {
         CancelToken token;
         auto job = rt.spawn(with_cancel(token, client.send(get(server.url(path)))));
         wait_for_hits(path, 1);
         token.cancel();
         return job.wait();
       }},
      {"with_timeout", ErrorKind::Timeout,
       [&](const std::string& path) { return rt.block_on(with_timeout(150ms, client.send(get(server.url(path))))); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/stall/" + std::to_string(n++);
    server.on(path, CannedResponse::slow(kStall));
    auto start = Clock::now();
    auto r = c.run(path);
    EXPECT_LT(Clock::now() - start, kPromptly);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.expected) << r.error().describe();
    EXPECT_TRUE(eventually([&] { return client.transfers_in_flight() == 0; }));
    EXPECT_EQ(server.hits(path), 1u);
  }
}

TEST_F(HttpClientTest, ShutdownCancelsTransfersInFlightAndLaterSends) {
  server.on("/stall", CannedResponse::slow(kStall));
  std::vector<JoinHandle<Result<Response>>> jobs;
  for (int i = 0; i < 3; ++i) jobs.push_back(rt.spawn(client.send(get(server.url("/stall")))));
  wait_for_hits("/stall", 3);
  ASSERT_EQ(client.transfers_in_flight(), 3u);

  auto start = Clock::now();
  client.shutdown();
  for (auto& job : jobs) {
    auto r = job.wait();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_cancelled()) << r.error().describe();
  }
  EXPECT_LT(Clock::now() - start, kPromptly);
  EXPECT_EQ(client.transfers_in_flight(), 0u);

  server.on("/after", CannedResponse::json(200, nlohmann::json::object()));
  auto later = send(get(server.url("/after")));
  ASSERT_FALSE(later.ok());
  EXPECT_TRUE(later.error().is_cancelled());
  EXPECT_EQ(server.hits("/after"), 0u);
}

TEST_F(HttpClientTest, RetryBackOffEndsOnAbortAndOnShutdown) {
  const std::pair<const char*, std::function<void(const JoinHandle<Result<Response>>&)>> cases[] = {
      {"job aborted", [](const auto& job) { job.abort(); }},
      {"client shut down", [&](const auto&) { client.shutdown(); }},
  };
  int n = 0;
  for (const auto& [name, interrupt] : cases) {
    SCOPED_TRACE(name);
    const std::string path = "/backoff/" + std::to_string(n++);
    server.on(path, CannedResponse::matrix_error(429, "M_LIMIT_EXCEEDED", "slow", 20'000));
    auto job = rt.spawn(client.send_with_retry(get(server.url(path)), retries(5, 10ms, 60s)));
    wait_for_hits(path, 1);
    std::this_thread::sleep_for(20ms);  // into the back-off
    auto start = Clock::now();
    interrupt(job);
    auto r = job.wait();
    EXPECT_LT(Clock::now() - start, kPromptly);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_cancelled()) << r.error().describe();
    EXPECT_EQ(server.hits(path), 1u);
  }
}

TEST_F(HttpClientTest, DestroyingTheClientCancelsWhatIsInFlight) {
  server.on("/stall", CannedResponse::slow(kStall));
  auto doomed = std::make_unique<HttpClient>(rt.executor(), direct());
  auto job = rt.spawn(doomed->send(get(server.url("/stall"))));
  wait_for_hits("/stall", 1);
  auto start = Clock::now();
  doomed.reset();
  auto r = job.wait();
  EXPECT_LT(Clock::now() - start, kPromptly);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_cancelled()) << r.error().describe();
}

TEST_F(HttpClientTest, ClientMayOutliveAStoppedRuntime) {
  server.on("/stall", CannedResponse::slow(kStall));
  auto other = std::make_unique<Runtime>();
  auto lingering = std::make_unique<HttpClient>(other->executor(), direct());
  {
    // A job handle holds a strand of its runtime, so it goes before the runtime does.
    auto job = other->spawn(lingering->send(get(server.url("/stall"))));
    wait_for_hits("/stall", 1);
    other->shutdown();
    auto r = job.wait();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_cancelled());
  }
  auto start = Clock::now();
  lingering.reset();  // its clean-up can no longer run on the stopped io_context
  EXPECT_LT(Clock::now() - start, 1s);
  other.reset();  // drops the queued clean-up, which frees the client
}

TEST_F(HttpClientTest, ManyConcurrentRequestsEachGetTheirOwnAnswer) {
  constexpr int kRequests = 50;
  for (int i = 0; i < kRequests; ++i) {
    auto answer = CannedResponse::json(200, {{"n", i}});
    if (i % 3 == 0) answer.delay = 30ms;  // finish out of order
    server.on("/n/" + std::to_string(i), answer);
  }
  std::vector<JoinHandle<Result<Response>>> jobs;
  for (int i = 0; i < kRequests; ++i) jobs.push_back(rt.spawn(client.send(get(server.url("/n/" + std::to_string(i))))));
  for (int i = 0; i < kRequests; ++i) {
    auto r = jobs[i].wait();
    ASSERT_TRUE(r.ok()) << i << ": " << r.error().describe();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(nlohmann::json::parse(r->body).at("n"), i);
  }
  EXPECT_EQ(client.transfers_in_flight(), 0u);
}

TEST_F(HttpClientTest, RedirectsAreFollowedAndOnlyTheFinalAnswerKept) {
  server.on("/old", CannedResponse::redirect("/new").with_header("X-Hop", "old"));
  server.on("/new", CannedResponse::json(200, {{"final", true}}));

  auto followed = send(get(server.url("/old")));
  ASSERT_TRUE(followed.ok()) << followed.error().describe();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, R"({"final":true})");
  EXPECT_EQ(followed->effective_url, server.url("/new"));
  EXPECT_FALSE(followed->header("X-Hop").has_value());
  EXPECT_FALSE(followed->header("Location").has_value());

  Request not_followed = get(server.url("/old"));
  not_followed.follow_redirects = false;
  auto r = send(not_followed);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->header("Location"), "/new");
  EXPECT_EQ(server.hits("/new"), 1u);
}

TEST_F(HttpClientTest, BodiesOverTheLimitAreRefused) {
  ClientConfig config = direct();
  config.max_response_bytes = 1000;
  HttpClient small(rt.executor(), config);
  server.on("/fits", CannedResponse::text(200, std::string(1000, 'a')));
  server.on("/too-big", CannedResponse::text(200, std::string(1001, 'a')));

  auto fits = rt.block_on(small.send(get(server.url("/fits"))));
  ASSERT_TRUE(fits.ok()) << fits.error().describe();
  EXPECT_EQ(fits->body.size(), 1000u);

  auto too_big = rt.block_on(small.send_with_retry(get(server.url("/too-big")), retries(3, 10ms)));
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error().kind, ErrorKind::Parse) << too_big.error().describe();
  EXPECT_EQ(server.hits("/too-big"), 1u);  // retrying cannot make it smaller
}

TEST_F(HttpClientTest, ExplicitProxyIsUsedUnlessNoProxyExemptsTheHost) {
  ClientConfig via_server;
  via_server.proxy = server.url();
  HttpClient proxied(rt.executor(), via_server);
  auto r = rt.block_on(proxied.send(get("http://hs.proxied.test/_matrix/client/versions")));
  ASSERT_TRUE(r.ok()) << r.error().describe();
  auto seen = server.all_requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "http://hs.proxied.test/_matrix/client/versions");
  EXPECT_EQ(seen[0].header("Host"), "hs.proxied.test");

  ClientConfig dead_proxy;
  dead_proxy.proxy = fmt::format("http://127.0.0.1:{}", FaultServer::unused_port());
  dead_proxy.no_proxy = "localhost,127.0.0.1";
  HttpClient bypassing(rt.executor(), dead_proxy);
  server.on("/direct", CannedResponse::json(200, nlohmann::json::object()));
  auto direct = rt.block_on(bypassing.send(get(server.url("/direct"))));
  ASSERT_TRUE(direct.ok()) << direct.error().describe();
  EXPECT_EQ(direct->status, 200);
}

TEST_F(HttpClientTest, UpperCaseHttpProxyFromTheEnvironmentIsUsed) {
  // libcurl alone ignores HTTP_PROXY; the client reads it when it is created.
  struct EnvGuard {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    EnvGuard() {
      for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        const char* v = std::getenv(name);
        saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        ::unsetenv(name);
      }
    }
    ~EnvGuard() {
      for (const auto& [name, v] : saved) {
        if (v)
          ::setenv(name.c_str(), v->c_str(), 1);
        else
          ::unsetenv(name.c_str());
      }
    }
  } guard;
  ::setenv("HTTP_PROXY", server.url().c_str(), 1);
  HttpClient from_env(rt.executor());

  auto r = rt.block_on(from_env.send(get("http://hs.env-proxied.test/x")));
  ASSERT_TRUE(r.ok()) << r.error().describe();
  auto seen = server.all_requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "http://hs.env-proxied.test/x");
}

TEST_F(HttpClientTest, InvalidRequestsNeverLeaveTheClient) {
  struct Case {
    const char* name;
    std::function<void(Request&)> spoil;
  };
  const Case cases[] = {
      {"unsupported scheme", [](Request& r) { r.url = "ftp://127.0.0.1/file"; }},
      {"method with a space", [](Request& r) { r.method = "GE T"; }},
      {"header injection", [](Request& r) { r.headers.emplace_back("X-A", "1\r\nX-Injected: 1"); }},
      {"bad header name", [](Request& r) { r.headers.emplace_back("X A", "1"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request request = get(server.url("/never"));
    c.spoil(request);
    auto r = send(request);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidArgument);
  }
  EXPECT_TRUE(server.all_requests().empty());
}

TEST_F(HttpClientTest, DebugLogNamesMethodAndPathButNoSecrets) {
  std::ostringstream captured;
  auto logger = log::get(log::kHttpTarget);
  struct Restore {
    std::shared_ptr<spdlog::logger> logger;
    std::vector<spdlog::sink_ptr> sinks = logger->sinks();
    spdlog::level::level_enum level = logger->level();
    ~Restore() {
      logger->sinks() = sinks;
      logger->set_level(level);
    }
  } restore{logger};
  logger->sinks() = {std::make_shared<spdlog::sinks::ostream_sink_mt>(captured)};
  logger->set_level(spdlog::level::debug);

  server.on("/logged", CannedResponse::json(200, {{"token", "SECRET_ANSWER"}}));
  Request request = get(server.url("/logged?access_token=SECRET_QUERY"));
  request.method = "PUT";
  request.body = R"({"password":"SECRET_BODY"})";
  request.headers.emplace_back("Authorization", "Bearer SECRET_HEADER");
  ASSERT_TRUE(send(request).ok());
  logger->flush();

  auto text = captured.str();
  EXPECT_NE(text.find("PUT " + server.url("/logged")), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
}

TEST_F(HttpClientTest, JsonBodyParsesOrFailsWithoutEchoingTheBody) {
  server.on("/good", CannedResponse::json(200, {{"next_batch", "s1"}}));
  server.on("/bad", CannedResponse::malformed_json());

  auto good = send(get(server.url("/good")));
  ASSERT_TRUE(good.ok());
  auto json = parse_json_body(*good);
  ASSERT_TRUE(json.ok()) << json.error().describe();
  EXPECT_EQ(json->at("next_batch"), "s1");

  auto bad = send(get(server.url("/bad")));
  ASSERT_TRUE(bad.ok());
  EXPECT_EQ(bad->status, 200);
  auto parsed = parse_json_body(*bad);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().kind, ErrorKind::Parse);
  EXPECT_EQ(parsed.error().message.find("next_batch"), std::string::npos) << parsed.error().message;
  EXPECT_EQ(parsed.error().message.find("rooms"), std::string::npos) << parsed.error().message;
}

}  // namespace
}  // namespace matrix::http
