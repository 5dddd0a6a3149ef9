#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "client/identity.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/testing/endpoints.hpp"
#include "matrix/testing/fault_server.hpp"
#include "matrix/testing/temp_dir.hpp"
#include "oauth/client_builder.hpp"
#include "oauth/store_key.hpp"
#include "oauth/user_agent.hpp"
#include "password_login/password_login.hpp"

using namespace std::chrono_literals;

namespace morvane_sdk_ffi::oauth {
namespace {

using matrix::testing::CannedResponse;
using matrix::testing::FaultServer;
using nlohmann::json;

constexpr const char* kVersions = matrix::testing::kVersionsPath;
constexpr const char* kLogin = matrix::testing::kLoginPath;
constexpr const char* kStableMetadata = "/_matrix/client/v1/auth_metadata";
constexpr const char* kUnstableMetadata = "/_matrix/client/unstable/org.matrix.msc2965/auth_metadata";

const json kWithSss = matrix::testing::versions_answer(true);


StoreKey key_of(std::uint8_t fill) {
  StoreKey k{};
  k.fill(fill);
  return k;
}

// Restores the process-wide switches a test changed.
struct SwitchRestore {
  bool exclude = client::identity::exclude_insecure_devices();
  bool block = client::identity::block_sends_on_unverified_devices();
  ~SwitchRestore() {
    client::identity::set_exclude_insecure_devices(exclude);
    client::identity::set_block_sends_on_unverified_devices(block);
  }
};

TEST(ConfiguredEncryption, TheTrustSwitchesChooseRecipientsAndTrust) {
  using matrix::RoomKeyRecipientStrategy;
  using matrix::TrustRequirement;
  SwitchRestore restore;
  struct Case {
    bool exclude, block;
    RoomKeyRecipientStrategy recipients;
    TrustRequirement trust;
  };
  const Case cases[] = {
      {true, true, RoomKeyRecipientStrategy::IdentityBased, TrustRequirement::CrossSignedOrLegacy},
      {true, false, RoomKeyRecipientStrategy::IdentityBased, TrustRequirement::CrossSignedOrLegacy},
      {false, true, RoomKeyRecipientStrategy::ErrorOnVerifiedUserProblem, TrustRequirement::Untrusted},
      {false, false, RoomKeyRecipientStrategy::AllDevices, TrustRequirement::Untrusted},
  };
  for (const auto& c : cases) {
    client::identity::set_exclude_insecure_devices(c.exclude);
    client::identity::set_block_sends_on_unverified_devices(c.block);
    auto s = configured_encryption_settings();
    EXPECT_EQ(s.room_key_recipients, c.recipients) << c.exclude << c.block;
    EXPECT_EQ(s.decryption_trust, c.trust) << c.exclude << c.block;
    EXPECT_TRUE(s.auto_enable_cross_signing && s.auto_enable_backups && s.backup_download_on_decryption_failure);
  }
}

TEST(ConfiguredEncryption, TheSwitchesStartExcludeOffBlockOn) {
  // Read before any test of this process changes them (the table above
  // restores them when it ends).
  EXPECT_FALSE(client::identity::exclude_insecure_devices());
  EXPECT_TRUE(client::identity::block_sends_on_unverified_devices());
}

TEST(MediaRetention, TheDefaultIsWrittenOnlyOverAPolicyWithoutLimits) {
  using matrix::store::MediaRetentionPolicy;
  MediaRetentionPolicy only_interval;
  only_interval.cleanup_frequency = 10s;
  MediaRetentionPolicy with_file_limit;
  with_file_limit.max_file_size = 1;
  MediaRetentionPolicy with_expiry;
  with_expiry.last_access_expiry = 5s;
  struct Case {
    std::optional<MediaRetentionPolicy> stored;
    bool replaced;
  };
  const Case cases[] = {{std::nullopt, true}, {only_interval, true}, {with_file_limit, false}, {with_expiry, false}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    matrix::testing::TempDir dir;
    auto media = matrix::store::MediaStore::open(dir.path() / "media.db", key_of(1));
    ASSERT_TRUE(media.ok());
    if (cases[i].stored) {
      ASSERT_TRUE((*media)->set_retention_policy(*cases[i].stored).ok());
    }
    ASSERT_TRUE(ensure_media_retention_policy(**media).ok());
    auto now = (*media)->retention_policy();
    ASSERT_TRUE(now.ok());
    EXPECT_EQ(*now, cases[i].replaced ? default_media_retention_policy() : *cases[i].stored) << "case " << i;
  }
  const auto d = default_media_retention_policy();
  EXPECT_EQ(d.max_cache_size, 419'430'400u);
  EXPECT_EQ(d.max_file_size, 20'971'520u);
  EXPECT_EQ(d.last_access_expiry, std::chrono::seconds(5'184'000));
  EXPECT_EQ(d.cleanup_frequency, std::chrono::seconds(86'400));
}

class BuildClientTest : public ::testing::Test {
 protected:
  matrix::Runtime rt;
  FaultServer server;
  matrix::testing::TempDir dir;
};

TEST_F(BuildClientTest, StoresOpenOnlyWithTheirKey) {
  auto first = rt.block_on(build_configured_client(server.url(), dir.path(), key_of(7)));
  ASSERT_TRUE(first.ok()) << first.error().full_text();
  first->reset();

  auto again = rt.block_on(build_configured_client(server.url(), dir.path(), key_of(7)));
  ASSERT_TRUE(again.ok());
  again->reset();

  auto other_key = rt.block_on(build_configured_client(server.url(), dir.path(), key_of(8)));
  ASSERT_FALSE(other_key.ok());
  EXPECT_NE(other_key.error().full_text().find("store key does not match"), std::string::npos);

  auto no_key = rt.block_on(build_configured_client(server.url(), dir.path(), std::nullopt));
  ASSERT_FALSE(no_key.ok());
  EXPECT_NE(no_key.error().full_text().find("no store key"), std::string::npos);
}

TEST_F(BuildClientTest, TheNewClientGetsTheDefaultMediaPolicyAndTheEngineChoices) {
  auto built = rt.block_on(build_configured_client(server.url(), dir.path(), key_of(7)));
  ASSERT_TRUE(built.ok());
  auto& client = *built;
  auto policy = client->stores().media->retention_policy();
  ASSERT_TRUE(policy.ok());
  EXPECT_EQ(*policy, default_media_retention_policy());
  EXPECT_TRUE(client->thread_support());
  EXPECT_FALSE(client->thread_subscriptions());
  EXPECT_FALSE(client->session().has_value());
}

TEST_F(BuildClientTest, ABadServerFailsUnderItsContext) {
  auto built = rt.block_on(build_configured_client("no such/server", dir.path(), key_of(7)));
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().contexts.front(), "build the Matrix client");
}

TEST_F(BuildClientTest, TheSlidingSyncProbeRefusesServersWithoutIt) {
  const std::string refusal(kSlidingSyncRefusal);
  EXPECT_EQ(refusal,
            "This homeserver does not support Simplified Sliding Sync (SSS). Morvane requires SSS support "
            "(Synapse \xE2\x89\xA5 1.110 or Conduit \xE2\x89\xA5 0.7). Please use a compatible homeserver.");
  struct Case {
    CannedResponse versions;
    bool ok;
  };
  const std::vector<Case> cases = {
      {CannedResponse::json(200, kWithSss), true},
      {CannedResponse::json(200, {{"versions", {"v1.11"}}}), false},
      {CannedResponse::text(500, "down"), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    FaultServer s;
    s.on(kVersions, cases[i].versions);
    matrix::testing::TempDir d;
    auto built = rt.block_on(build_configured_client(s.url(), d.path(), key_of(1)));
    ASSERT_TRUE(built.ok());
    auto probe = rt.block_on(probe_sss_support(**built));
    EXPECT_EQ(probe.ok(), cases[i].ok) << "case " << i;
    if (!probe.ok()) {
      EXPECT_EQ(probe.error().full_text(), refusal) << "case " << i;
    }
  }
}

TEST_F(BuildClientTest, PasswordSignInIsRefusedBeforeAnyLoginOnAServerWithoutSlidingSync) {
  server.on(kVersions, CannedResponse::json(200, {{"versions", {"v1.11"}}}));
  auto result = rt.block_on(password_login::login(server.url(), dir.path(), "alice", "secret", key_of(1)));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().full_text(), std::string(kSlidingSyncRefusal));
  EXPECT_EQ(server.hits(kLogin), 0u);
}

TEST_F(BuildClientTest, AFailedPasswordLoginNamesTheFlowAndSendsTheUserUnchanged) {
  server.on(kVersions, CannedResponse::json(200, kWithSss));
  server.on(kLogin, CannedResponse::matrix_error(403, "M_FORBIDDEN", "Invalid username or password"));
  for (const std::string user : {"@alice:example.org", "alice"}) {
    auto result = rt.block_on(password_login::login(server.url(), dir.path(), user, "hunter2", key_of(1)));
    ASSERT_FALSE(result.ok());
    const auto text = result.error().full_text();
    EXPECT_EQ(text.rfind("invalid credentials or unsupported login flow: ", 0), 0u) << text;
    EXPECT_NE(text.find("Invalid username or password"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    auto sent = json::parse(server.requests(kLogin).back().body);
    EXPECT_EQ(sent["identifier"], json({{"type", "m.id.user"}, {"user", user}}));
    EXPECT_EQ(sent["type"], "m.login.password");
    EXPECT_EQ(sent["refresh_token"], true);
    EXPECT_FALSE(sent.contains("device_id"));
    EXPECT_EQ(sent["initial_device_display_name"], build_device_display_name());
  }
}

TEST(OAuthProbes, AnswerFromTheAuthorizationServerMetadata) {
  matrix::Runtime rt;
  struct Case {
    const char* what;
    std::optional<CannedResponse> stable, unstable;
    bool oauth, registration;
  };
  const std::vector<Case> cases = {
      {"none", std::nullopt, std::nullopt, false, false},
      {"no create", CannedResponse::json(200, {{"issuer", "https://auth"}, {"prompt_values_supported", {"login"}}}),
       std::nullopt, true, false},
      {"create", CannedResponse::json(200, {{"issuer", "https://auth"}, {"prompt_values_supported", {"create"}}}),
       std::nullopt, true, true},
      {"unstable only", std::nullopt, CannedResponse::json(200, {{"issuer", "https://auth"}}), true, false},
      {"not an object", CannedResponse::json(200, json::array()), std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    FaultServer s;
    if (c.stable) s.on(kStableMetadata, *c.stable);
    if (c.unstable) s.on(kUnstableMetadata, *c.unstable);
    auto oauth = rt.block_on(supports_oauth(s.url()));
    auto registration = rt.block_on(supports_registration(s.url()));
    ASSERT_TRUE(oauth.ok() && registration.ok());
    EXPECT_EQ(*oauth, c.oauth) << c.what;
    EXPECT_EQ(*registration, c.registration) << c.what;
  }
  auto unreachable = rt.block_on(supports_oauth("http://127.0.0.1:" + std::to_string(FaultServer::unused_port())));
  ASSERT_TRUE(unreachable.ok());
  EXPECT_FALSE(*unreachable);
}

}  // namespace
}  // namespace morvane_sdk_ffi::oauth
