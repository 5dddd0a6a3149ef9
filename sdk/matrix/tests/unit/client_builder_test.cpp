#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>

#include "matrix/client/client.hpp"
#include "matrix/client/store_config.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/testing/endpoints.hpp"
#include "matrix/testing/fault_server.hpp"
#include "matrix/testing/temp_dir.hpp"

using namespace std::chrono_literals;

namespace matrix {
namespace {

using nlohmann::json;
using testing::CannedResponse;
using testing::FaultServer;

constexpr const char* kVersions = testing::kVersionsPath;
constexpr const char* kWellKnown = "/.well-known/matrix/client";
constexpr const char* kWhoami = testing::kWhoamiPath;
constexpr const char* kRefresh = testing::kRefreshPath;

std::array<std::uint8_t, 32> key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> k{};
  k.fill(fill);
  return k;
}

using TempFolder = testing::TempDir;

Session session_of(std::string homeserver, std::string user, std::string device, std::string access,
                   std::optional<std::string> refresh) {
  Session s;
  s.homeserver_url = std::move(homeserver);
  s.user_id = std::move(user);
  s.device_id = std::move(device);
  s.access_token = std::move(access);
  s.refresh_token = std::move(refresh);
  return s;
}

TEST(StoreConfig, OpensFourSealedStoresAndRefusesAnotherKey) {
  TempFolder dir;
  {
    auto stores = StoreConfig::open(dir.path(), key_of(1));
    ASSERT_TRUE(stores.ok()) << stores.error().full_text();
    EXPECT_TRUE(stores->state.is_open());
    EXPECT_TRUE(stores->event_cache.is_open());
    EXPECT_TRUE(stores->crypto.is_open());
    ASSERT_TRUE(stores->media);
  }
  for (const char* file : {StoreConfig::kStateFile, StoreConfig::kEventCacheFile, StoreConfig::kMediaFile,
                           StoreConfig::kCryptoFile})
    EXPECT_TRUE(std::filesystem::exists(dir.path() / file)) << file;

  EXPECT_TRUE(StoreConfig::open(dir.path(), key_of(1)).ok());
  auto wrong = StoreConfig::open(dir.path(), key_of(2));
  ASSERT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error().full_text().find("open state store"), std::string::npos) << wrong.error().full_text();
  EXPECT_NE(wrong.error().full_text().find("store key does not match"), std::string::npos);
}

TEST(MediaStore, RetentionPolicyStartsEmptyAndPersists) {
  TempFolder dir;
  store::MediaRetentionPolicy policy;
  policy.max_file_size = 1234;
  policy.cleanup_frequency = 60s;
  {
    auto media = store::MediaStore::open(dir.path() / "media.db", key_of(3));
    ASSERT_TRUE(media.ok());
    auto empty = (*media)->retention_policy();
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->has_no_limits());
    ASSERT_TRUE((*media)->set_retention_policy(policy).ok());
  }
  auto media = store::MediaStore::open(dir.path() / "media.db", key_of(3));
  ASSERT_TRUE(media.ok());
  auto stored = (*media)->retention_policy();
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, policy);
  EXPECT_FALSE(stored->has_no_limits());
}

class ClientBuilderTest : public ::testing::Test {
 protected:
  Result<std::shared_ptr<Client>> build(std::string server) {
    ClientBuilder builder;
    builder.server_name_or_homeserver_url(std::move(server)).http_client(http).discovery_scheme("http");
    return rt.block_on(builder.build());
  }
  std::string server_name() const { return "127.0.0.1:" + std::to_string(server.port()); }

  Runtime rt;
  FaultServer server;
  FaultServer homeserver;
  std::shared_ptr<http::HttpClient> http = std::make_shared<http::HttpClient>(rt.executor());
};

TEST_F(ClientBuilderTest, AUrlIsUsedAsItIsWithoutAnyRequest) {
  auto client = build(server.url("/"));
  ASSERT_TRUE(client.ok());
  EXPECT_EQ((*client)->homeserver_url(), server.url());
  EXPECT_TRUE(server.all_requests().empty());
}

TEST_F(ClientBuilderTest, AServerNameIsResolvedThroughItsWellKnownFile) {
  server.on(kWellKnown, CannedResponse::json(200, {{"m.homeserver", {{"base_url", homeserver.url("/")}}}}));
  homeserver.on(kVersions, CannedResponse::json(200, {{"versions", {"v1.11"}}}));
  auto client = build(server_name());
  ASSERT_TRUE(client.ok()) << client.error().full_text();
  EXPECT_EQ((*client)->homeserver_url(), homeserver.url());
  EXPECT_EQ(homeserver.hits(kVersions), 1u);
}

TEST_F(ClientBuilderTest, AServerNameWithoutWellKnownIsTriedAsTheHomeserver) {
  server.on(kVersions, CannedResponse::json(200, {{"versions", {"v1.11"}}}));
  auto client = build(server_name());
  ASSERT_TRUE(client.ok()) << client.error().full_text();
  EXPECT_EQ((*client)->homeserver_url(), server.url());
}

TEST_F(ClientBuilderTest, DiscoveryFailuresAreErrors) {
  struct Case {
    const char* what;
    CannedResponse well_known;
  };
  const std::vector<Case> cases = {
      {"no base_url", CannedResponse::json(200, {{"m.homeserver", json::object()}})},
      {"broken JSON", CannedResponse::malformed_json()},
      {"server error", CannedResponse::text(500, "oops")},
  };
  for (const auto& c : cases) {
    FaultServer s;
    s.on(kWellKnown, c.well_known);
    ClientBuilder builder;
    builder.server_name_or_homeserver_url("127.0.0.1:" + std::to_string(s.port())).http_client(http).discovery_scheme("http");
    auto client = rt.block_on(builder.build());
    ASSERT_FALSE(client.ok()) << c.what;
    EXPECT_EQ(client.error().contexts.front(), "server discovery") << c.what;
  }
  // A name that answers nothing at all as a homeserver.
  auto none = build(server_name());
  ASSERT_FALSE(none.ok());
  EXPECT_FALSE(build("not a server/").ok());
}

TEST_F(ClientBuilderTest, SlidingSyncIsOfferedOnlyWithTheUnstableFeature) {
  struct Case {
    CannedResponse versions;
    bool offered;
  };
  const std::vector<Case> cases = {
      {CannedResponse::json(200, {{"versions", {"v1.11"}}, {"unstable_features", {{"org.matrix.simplified_msc3575", true}}}}), true},
      {CannedResponse::json(200, {{"versions", {"v1.11"}}, {"unstable_features", {{"org.matrix.simplified_msc3575", false}}}}), false},
      {CannedResponse::json(200, {{"versions", {"v1.11"}}}), false},
      {CannedResponse::text(500, "down"), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    FaultServer s;
    s.on(kVersions, cases[i].versions);
    ClientBuilder builder;
    builder.server_name_or_homeserver_url(s.url()).http_client(http);
    auto client = rt.block_on(builder.build());
    ASSERT_TRUE(client.ok());
    auto offered = rt.block_on((*client)->available_sliding_sync_versions());
    ASSERT_TRUE(offered.ok());
    EXPECT_EQ(!offered->empty(), cases[i].offered) << "case " << i;
  }
}

TEST_F(ClientBuilderTest, RequestConfigRetriesEveryRequestThatSetsNone) {
  server.on_sequence(kWhoami, {CannedResponse::dropped(), CannedResponse::dropped(),
                               CannedResponse::json(200, {{"user_id", "@me:hs"}})});
  ClientBuilder builder;
  builder.server_name_or_homeserver_url(server.url()).http_client(http).request_config(3, 5s);
  auto client = rt.block_on(builder.build());
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE((*client)->restore_session(session_of("", "@me:hs", "DEV", "access", std::nullopt)).ok());
  auto who = rt.block_on((*client)->api().whoami());
  ASSERT_TRUE(who.ok()) << who.error().full_text();
  EXPECT_EQ(server.hits(kWhoami), 3u);
}

TEST_F(ClientBuilderTest, RestoredSessionNeedsItsIdentityAndToken) {
  auto client = build(server.url());
  ASSERT_TRUE(client.ok());
  EXPECT_FALSE((*client)->restore_session(session_of("", "@me:hs", "", "access", std::nullopt)).ok());
  EXPECT_FALSE((*client)->restore_session(session_of("", "@me:hs", "DEV", "", std::nullopt)).ok());
  ASSERT_TRUE((*client)->restore_session(session_of("elsewhere", "@me:hs", "DEV", "access", std::nullopt)).ok());
  EXPECT_EQ((*client)->session()->homeserver_url, server.url());
}

TEST_F(ClientBuilderTest, TheSessionSaverSeesEveryRefreshAndOnlyOneIsInstalled) {
  auto client = build(server.url());
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE((*client)->restore_session(session_of("", "@me:hs", "DEV", "old-access", "old-refresh")).ok());
  std::vector<std::string> saved;
  ASSERT_TRUE((*client)->set_session_saver([&saved](const Session& s) { saved.push_back(s.access_token); }));
  EXPECT_FALSE((*client)->set_session_saver([](const Session&) {}));

  server.on_sequence(kWhoami, {CannedResponse::matrix_error(401, "M_UNKNOWN_TOKEN", "expired"),
                               CannedResponse::json(200, {{"user_id", "@me:hs"}})});
  server.on(kRefresh, CannedResponse::json(200, {{"access_token", "new-access"}, {"refresh_token", "new-refresh"}}));
  ASSERT_TRUE(rt.block_on((*client)->api().whoami()).ok());
  EXPECT_EQ(saved, std::vector<std::string>{"new-access"});
}

TEST_F(ClientBuilderTest, OAuthSessionsAreNotRefreshedAtTheMatrixEndpoint) {
  auto client = build(server.url());
  ASSERT_TRUE(client.ok());
  Session s = session_of("", "@me:hs", "DEV", "access", "refresh");
  s.oauth_client_id = "client-1";
  ASSERT_TRUE((*client)->restore_session(s).ok());
  EXPECT_FALSE(rt.block_on((*client)->api().refresh()).ok());
  EXPECT_EQ(server.hits(kRefresh), 0u);
}

}  // namespace
}  // namespace matrix
