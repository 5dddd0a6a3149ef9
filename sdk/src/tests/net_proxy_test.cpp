#include <gtest/gtest.h>

#include <cstdlib>

#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/testing/fault_server.hpp"
#include "morvane_ffi/net_proxy.hpp"
#include "net_proxy/net_proxy.hpp"

namespace morvane_sdk_ffi::net_proxy {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// Puts the process's mode back to the system proxies when a test ends.
struct ModeReset {
  ~ModeReset() { store(0, "", false); }
};

TEST(NetProxy, ManualUrlsAreValidatedAfterTrimming) {
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      {"http://proxy.example:3128", true}, {"  https://proxy.example  ", true}, {"http://user:pw@proxy:8080", true},
      {"", false},                         {"proxy.example:3128", false},       {"socks5://proxy:1080", false},
      {"http://", false},                  {"ftp://proxy", false},
  };
  for (const auto& c : cases) EXPECT_EQ(morvane_ffi::validate_proxy_url(c.url), c.ok) << c.url;
}

TEST(NetProxy, CapturedVariablesSkipBlankAndNonUtf8Values) {
  ::setenv("MORVANE_TEST_PROXY_A", "\xff\xfe", 1);
  ::setenv("MORVANE_TEST_PROXY_B", "http://second:1", 1);
  EXPECT_EQ(first_set("MORVANE_TEST_PROXY_A", "MORVANE_TEST_PROXY_B"), "http://second:1");
  ::setenv("MORVANE_TEST_PROXY_A", " http://first:1 ", 1);
  EXPECT_EQ(first_set("MORVANE_TEST_PROXY_A", "MORVANE_TEST_PROXY_B"), " http://first:1 ");
  ::setenv("MORVANE_TEST_PROXY_A", " \t", 1);
  ::unsetenv("MORVANE_TEST_PROXY_B");
  EXPECT_EQ(first_set("MORVANE_TEST_PROXY_A", "MORVANE_TEST_PROXY_B"), std::nullopt);
  ::unsetenv("MORVANE_TEST_PROXY_A");
}

TEST(NetProxy, ModesConfigureTheClient) {
  matrix::http::ClientConfig base;
  auto off = apply_mode(base, Off{});
  EXPECT_EQ(off.proxy, "");
  auto manual = apply_mode(base, Manual{"http://proxy.example:3128"});
  EXPECT_EQ(manual.proxy, "http://proxy.example:3128");
  auto closed = apply_mode(base, FailClosed{});
  EXPECT_EQ(closed.proxy, kPlaceholderProxy);
  auto captured = system_from_original(base, OriginalEnv{"http://s:1", "http://p:2", "internal.example"});
  EXPECT_FALSE(captured.proxy.has_value());
  ASSERT_TRUE(captured.proxy_environment);
  EXPECT_EQ(captured.proxy_environment("https_proxy"), "http://s:1");
  EXPECT_EQ(captured.proxy_environment("http_proxy"), "http://p:2");
  EXPECT_EQ(captured.proxy_environment("no_proxy"), "internal.example");
  EXPECT_EQ(captured.proxy_environment("HTTPS_PROXY"), std::nullopt);
}

// Start-up choices rewrite the environment and keep what it held first;
// the order matters because the first capture is kept for the process.
void start_up_sequence() {
  ModeReset reset;
  ::setenv("HTTPS_PROXY", "   ", 1);
  ::setenv("https_proxy", "http://before-s:1", 1);
  ::setenv("HTTP_PROXY", "http://before-p:2", 1);
  ::setenv("NO_PROXY", "internal.example", 1);

  EXPECT_TRUE(morvane_ffi::set_proxy(1, "ignored"));
  for (const char* name : {"HTTPS_PROXY", "HTTP_PROXY", "https_proxy", "http_proxy"})
    EXPECT_FALSE(env(name).has_value()) << name;
  EXPECT_EQ(env("NO_PROXY"), "internal.example");
  EXPECT_EQ(current(), ProxyMode(Off{}));

  // Back to the system proxies live: the ones from before start-up.
  EXPECT_TRUE(morvane_ffi::set_proxy_live(0, ""));
  auto system = apply(matrix::http::ClientConfig{});
  ASSERT_TRUE(system.proxy_environment);
  EXPECT_EQ(system.proxy_environment("https_proxy"), "http://before-s:1");
  EXPECT_EQ(system.proxy_environment("http_proxy"), "http://before-p:2");
  EXPECT_EQ(system.proxy_environment("no_proxy"), "internal.example");

  EXPECT_TRUE(morvane_ffi::set_proxy(2, "  http://proxy.example:3128 "));
  for (const char* name : {"HTTPS_PROXY", "HTTP_PROXY", "https_proxy", "http_proxy"})
    EXPECT_EQ(env(name), "http://proxy.example:3128") << name;
  EXPECT_EQ(current(), ProxyMode(Manual{"http://proxy.example:3128"}));

  EXPECT_FALSE(morvane_ffi::set_proxy(2, "socks5://proxy:1080"));
  EXPECT_EQ(env("HTTPS_PROXY"), kPlaceholderProxy);
  EXPECT_EQ(current(), ProxyMode(FailClosed{}));

  ::setenv("HTTPS_PROXY", "http://untouched:1", 1);
  EXPECT_FALSE(morvane_ffi::set_proxy_live(2, ""));
  EXPECT_EQ(env("HTTPS_PROXY"), "http://untouched:1");
  EXPECT_EQ(current(), ProxyMode(FailClosed{}));

  EXPECT_FALSE(morvane_ffi::set_proxy_live(7, "http://proxy.example:3128"));
  EXPECT_EQ(current(), ProxyMode(System{}));
}

// In a child process of its own: the first start-up choice is kept for the
// life of the process and would leak into the other tests.
TEST(NetProxyDeathTest, StartUpChoicesRewriteTheEnvironmentAndLiveOnesDoNot) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        start_up_sequence();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(NetProxy, AManualProxyCarriesTheEngineTraffic) {
  ModeReset reset;
  matrix::testing::FaultServer proxy;
  const std::string target = "http://homeserver.invalid/x";
  proxy.on(target, matrix::testing::CannedResponse::json(200, {{"via", "proxy"}}));
  ASSERT_TRUE(morvane_ffi::set_proxy_live(2, proxy.url()));
  matrix::Runtime rt;
  auto http = std::make_shared<matrix::http::HttpClient>(rt.executor(), apply(matrix::http::ClientConfig{}));
  matrix::http::Request request;
  request.url = "http://homeserver.invalid/x";
  auto answer = rt.block_on(http->send(request));
  ASSERT_TRUE(answer.ok()) << answer.error().full_text();
  EXPECT_EQ(answer->status, 200);
  auto seen = proxy.requests(target);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, target);
}

}  // namespace
}  // namespace morvane_sdk_ffi::net_proxy
