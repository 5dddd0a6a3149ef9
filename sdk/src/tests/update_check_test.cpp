#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "account_fixture.hpp"
#include "client/update_check.hpp"

namespace morvane_sdk_ffi::client {
namespace {

using matrix::testing::CannedResponse;
using matrix::testing::FaultServer;
using nlohmann::json;
using testing::AccountEngine;

TEST(ParseSemver, ReadsNumbersAndTheReleaseFlag) {
  using update::SemVer;
  const struct {
    const char* text;
    SemVer parsed;
  } cases[] = {
      {"1.2.3", {1, 2, 3, true}},
      {"v1.2.3", {1, 2, 3, true}},
      {"V1.2.3", {0, 2, 3, true}},
      {"1.2", {1, 2, 0, true}},
      {"1.2.3.4", {1, 2, 0, true}},
      {"1.x.3", {1, 0, 3, true}},
      {"1.2.3-beta", {1, 2, 3, false}},
      {"2.0.0+build.5", {2, 0, 0, true}},
      {"2.0.0-rc.1+build-5", {2, 0, 0, false}},
      {"007.01.0", {7, 1, 0, true}},
      {"18446744073709551615.0.1", {18446744073709551615u, 0, 1, true}},
      {"18446744073709551616.1.1", {0, 1, 1, true}},
      {"", {0, 0, 0, true}},
      {"garbage", {0, 0, 0, true}},
      {"1..2", {1, 0, 2, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(update::parse_semver(c.text), c.parsed) << c.text;
}

TEST(IsNewer, ComparesNumbersThenReleaseOverPreRelease) {
  const struct {
    const char* candidate;
    const char* current;
    bool newer;
  } cases[] = {
      {"1.2.3", "1.2.2", true},      {"1.2.3", "1.2.3", false},      {"1.2.2", "1.2.3", false},
      {"1.10.0", "1.9.0", true},     {"1.2.3", "1.2.3-beta", true},  {"1.2.3-rc2", "1.2.3-rc1", false},
      {"1.2", "1.2.0", false},       {"1.2.0", "1.2", false},        {"2.0.0+build.5", "1.0.0", true},
      {"1.2.3-beta", "1.2.3", false}, {"0.0.1", "not a version", true}, {"garbage", "0.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(update::is_newer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST(StripPkgrel, DropsTheLastDashAndWhatFollows) {
  EXPECT_EQ(update::strip_pkgrel("0.9.11-1"), "0.9.11");
  EXPECT_EQ(update::strip_pkgrel("1.0.0-rc1-2"), "1.0.0-rc1");
  EXPECT_EQ(update::strip_pkgrel("1.0.0"), "1.0.0");
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    account::UpdateSources sources;
    sources.releases_api = server.url("/api");
    sources.aur = server.url("/aur");
    engine.engine().account_state()->set_update_sources(sources);
  }

  static constexpr const char* kReleasePath = "/api/repos/owner/app/releases/latest";
  static constexpr const char* kAurPath = "/aur/rpc/v5/info";

  FaultServer server;
  // The checks need no session.
  AccountEngine engine{""};
};

TEST_F(UpdateCheckTest, ReleaseCheckComparesTheLatestTagWithTheRunningVersion) {
  const std::string page = "https://code.example/owner/app/releases/tag/v1.2.3";
  const struct {
    const char* tag;
    const char* current;
    morvane_ffi::UpdateResultFfi expected;
  } cases[] = {
      {"v1.2.3", "1.2.2", {true, "1.2.3", page}},
      {"1.2.3", "1.2.3", {}},
      {"v1.2.3", "1.2.4", {}},
      {"v1.10.0", "1.9.0", {true, "1.10.0", page}},
      {"v1.2.3", "1.2.3-beta", {true, "1.2.3", page}},
      {"v1.2.3-rc2", "1.2.3-rc1", {}},
      {"v2.0.0+build.5", "1.0.0", {true, "2.0.0+build.5", page}},
      {"V9.0.0", "1.0.0", {}},
  };
  for (const auto& c : cases) {
    server.on(kReleasePath, CannedResponse::json(200, json{{"tag_name", c.tag}, {"html_url", page}}));
    EXPECT_EQ(engine.box->check_for_update("owner/app", c.current), c.expected) << c.tag << " vs " << c.current;
  }
  const auto request = server.requests(kReleasePath).back();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.header("User-Agent").value_or(""), "Morvane/1.0.0");
  EXPECT_EQ(request.header("Accept").value_or(""), "application/vnd.github.v3+json");
}

TEST_F(UpdateCheckTest, AnyTroubleWithTheReleaseAnswerReadsAsNothingNewer) {
  const struct {
    const char* name;
    CannedResponse response;
  } cases[] = {
      {"no release yet", CannedResponse::json(404, json{{"message", "Not Found"}})},
      {"rate limited", CannedResponse::json(403, json{{"message", "API rate limit exceeded"}})},
      {"server error", CannedResponse::text(500, "oops")},
      {"moved", CannedResponse::redirect("/api/repos/other/app/releases/latest", 301)},
      {"malformed", CannedResponse::malformed_json()},
      {"connection dropped", CannedResponse::dropped()},
      {"tag not a string", CannedResponse::json(200, json{{"tag_name", 2}, {"html_url", "https://x.example/r"}})},
      {"no page", CannedResponse::json(200, json{{"tag_name", "v9.0.0"}})},
      {"page not on the web", CannedResponse::json(200, json{{"tag_name", "v9.0.0"}, {"html_url", "file:///etc/passwd"}})},
      {"not an object", CannedResponse::json(200, json::array({1, 2}))},
  };
  server.on("/api/repos/other/app/releases/latest",
            CannedResponse::json(200, json{{"tag_name", "v9.0.0"}, {"html_url", "https://x.example/r"}}));
  for (const auto& c : cases) {
    server.on(kReleasePath, c.response);
    EXPECT_EQ(engine.box->check_for_update("owner/app", "1.0.0"), morvane_ffi::UpdateResultFfi{}) << c.name;
  }
  // A redirect is not followed anywhere.
  EXPECT_EQ(server.hits("/api/repos/other/app/releases/latest"), 0u);

  // Nothing listens there.
  account::UpdateSources nowhere;
  nowhere.releases_api = "http://127.0.0.1:" + std::to_string(FaultServer::unused_port());
  engine.engine().account_state()->set_update_sources(nowhere);
  EXPECT_EQ(engine.box->check_for_update("owner/app", "1.0.0"), morvane_ffi::UpdateResultFfi{});
}

TEST_F(UpdateCheckTest, PackageCheckComparesWithoutThePackageRelease) {
  const std::string page = server.url("/aur/packages/morvane-bin");
  const struct {
    const char* name;
    CannedResponse response;
    morvane_ffi::UpdateResultFfi expected;
  } cases[] = {
      {"newer", CannedResponse::json(200, json{{"results", {{{"Version", "0.9.11-1"}}}}}), {true, "0.9.11", page}},
      {"same with a new package release", CannedResponse::json(200, json{{"results", {{{"Version", "0.9.10-2"}}}}}),
       {}},
      {"empty results", CannedResponse::json(200, json{{"results", json::array()}}), {}},
      {"results not a list", CannedResponse::json(200, json{{"results", {{"Version", "9.0.0"}}}}), {}},
      {"version not a text", CannedResponse::json(200, json{{"results", {{{"Version", 9}}}}}), {}},
      {"server error", CannedResponse::text(503, "busy"), {}},
      {"malformed", CannedResponse::malformed_json(), {}},
  };
  for (const auto& c : cases) {
    server.on(kAurPath, c.response);
    EXPECT_EQ(engine.box->check_for_aur_update("morvane-bin", "0.9.10"), c.expected) << c.name;
  }
  const auto request = server.requests(kAurPath).back();
  EXPECT_EQ(request.target, "/aur/rpc/v5/info?arg[]=morvane-bin");
  EXPECT_EQ(request.header("User-Agent").value_or(""), "Morvane/0.9.10");
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
