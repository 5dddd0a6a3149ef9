#include <gtest/gtest.h>

#include "client/livekit_discovery.hpp"
#include "client/server_info_rules.hpp"

namespace morvane_sdk_ffi::client {
namespace {

using nlohmann::json;
using morvane_ffi::SpecVersionFfi;

matrix::Versions with_features(std::vector<std::string> versions, std::vector<std::string> enabled) {
  matrix::Versions v;
  v.versions = std::move(versions);
  for (auto& f : enabled) v.unstable_features.emplace(std::move(f), true);
  return v;
}

TEST(ServerInfoRules, BaseUrlLosesEveryTrailingSlashAndKeepsItsPath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://hs.example", "https://hs.example"},
      {"https://hs.example/", "https://hs.example"},
      {"https://hs.example///", "https://hs.example"},
      {"https://hs.example/matrix//", "https://hs.example/matrix"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(session::base_url_of(in), out) << in;
}

TEST(ServerInfoRules, LoginFlowsDropThePrefixOnceAndKeepServerOrderWithoutRepeats) {
  struct Case {
    json login;
    std::vector<std::string> flows;
  };
  const std::vector<Case> cases = {
      {json::parse(R"({"flows":[{"type":"m.login.password"},{"type":"m.login.password"},{"type":"m.login.sso"}]})"),
       {"password", "sso"}},
      {json::parse(R"({"flows":[{"type":"m.login.token"},{"type":"m.login."},{"type":"m.login"}]})"),
       {"token", "", "m.login"}},
      {json::parse(R"({"flows":[{"type":7},{},"m.login.sso",{"type":"org.example.custom"}]})"),
       {"org.example.custom"}},
      {json::parse(R"({"flows":{"type":"m.login.password"}})"), {}},
      {json(nullptr), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(session::parse_login_flows(c.login), c.flows) << c.login.dump();
}

TEST(ServerInfoRules, UploadLimitIsANonNegativeIntegerOrZero) {
  const std::vector<std::pair<json, std::uint64_t>> cases = {
      {json::parse(R"({"m.upload.size":104857600})"), 104857600u},
      {json::parse(R"({"m.upload.size":0})"), 0u},
      {json::parse(R"({"m.upload.size":18446744073709551615})"), 18446744073709551615u},
      {json::parse(R"({"m.upload.size":-1})"), 0u},
      {json::parse(R"({"m.upload.size":1048576.0})"), 0u},
      {json::parse(R"({"m.upload.size":1.5})"), 0u},
      {json::parse(R"({"m.upload.size":"1048576"})"), 0u},
      {json::object(), 0u},
      {json(nullptr), 0u},
  };
  for (const auto& [config, limit] : cases) EXPECT_EQ(session::parse_upload_limit(config), limit) << config.dump();
}

TEST(ServerInfoRules, PreviewCapabilityPrefersTheStableKeyAndDefaultsToOn) {
  const std::vector<std::pair<json, bool>> cases = {
      {json::parse(R"({"capabilities":{"m.preview_url":{"enabled":false},
                                       "io.element.msc4452.preview_url":{"enabled":true}}})"), false},
      {json::parse(R"({"capabilities":{"m.preview_url":{"enabled":"false"},
                                       "io.element.msc4452.preview_url":{"enabled":false}}})"), false},
      {json::parse(R"({"capabilities":{"m.preview_url":{"enabled":true}}})"), true},
      {json::parse(R"({"capabilities":{}})"), true},
      {json::object(), true},
  };
  for (const auto& [caps, on] : cases) EXPECT_EQ(session::preview_url_enabled(caps), on) << caps.dump();
}

TEST(ServerInfoRules, FederationVersionTakesOnlyStrings) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(session::parse_federation_version(json::parse(R"({"server":{"name":"Synapse","version":"1.99"}})")),
            P("Synapse", "1.99"));
  EXPECT_EQ(session::parse_federation_version(json::parse(R"({"server":{"name":"Conduit","version":3}})")),
            P("Conduit", ""));
  EXPECT_EQ(session::parse_federation_version(json::parse(R"({"name":"Synapse"})")), P("", ""));
  EXPECT_EQ(session::parse_federation_version(json(nullptr)), P("", ""));
}

TEST(ServerInfoRules, VersionsAreAscendingNumbersWithoutTheLegacyOnesOrRepeats) {
  const auto v = session::spec_versions({"r0.6.1", "v1.11", "v1.1", "v1.1", "vx.2", "1.2", "v1.", "v1.2a", "v2.0"});
  EXPECT_EQ(v, (std::vector<SpecVersionFfi>{{1, 1}, {1, 11}, {2, 0}}));
}

TEST(ServerInfoRules, MutualRoomsModeFirstMatchWins) {
  struct Case {
    std::vector<std::string> versions;
    std::vector<std::string> flags;
    std::uint8_t mode;
  };
  const std::vector<Case> cases = {
      {{"v1.19"}, {}, 2},
      {{"v2.0"}, {}, 2},
      {{"v1.18"}, {std::string(feature_flags::kMutualRoomsStable)}, 2},
      {{"v1.18"}, {std::string(feature_flags::kMutualRoomsQuery)}, 1},
      {{"v1.18"}, {std::string(feature_flags::kMutualRoomsOld)}, 1},
      {{"v1.18"}, {std::string(feature_flags::kMutualRoomsBare)}, 1},
      {{"v1.18"}, {"org.matrix.msc3030"}, 0},
  };
  for (const auto& c : cases) {
    const auto features = with_features(c.versions, c.flags);
    EXPECT_EQ(mutual_rooms::mutual_rooms_mode_for(features, session::spec_versions(c.versions)), c.mode)
        << c.versions.front() << (c.flags.empty() ? "" : " " + c.flags.front());
  }
}

// The capability fields for one capabilities answer.
struct CapsCase {
  const char* name;
  json caps;
  bool change_password, displayname, avatar, profile_fields, previews;
  std::string default_room_version;
};

TEST(ServerInfoRules, CapabilityFieldsFollowTheAnswerAndAFailureTurnsThemAllOff) {
  const std::vector<CapsCase> cases = {
      {"object without capabilities", json::object(), true, true, true, true, true, ""},
      {"empty capabilities", json::parse(R"({"capabilities":{}})"), true, true, true, true, true, ""},
      {"failed request", json(nullptr), false, false, false, false, false, ""},
      {"array body", json::array(), false, false, false, false, false, ""},
      {"explicit answers",
       json::parse(R"({"capabilities":{"m.change_password":{"enabled":false},"m.set_displayname":{"enabled":true},
                       "m.set_avatar_url":{"enabled":false},"m.profile_fields":{"enabled":false},
                       "m.room_versions":{"default":"10","available":{}}}})"),
       false, true, false, false, true, "10"},
      {"text is not a boolean",
       json::parse(R"({"capabilities":{"m.profile_fields":{"enabled":"false"},"m.room_versions":{"default":10}}})"),
       true, true, true, true, true, ""},
  };
  for (const auto& c : cases) {
    session::ProbeAnswers answers;
    answers.caps = c.caps;
    const auto info = session::derive_server_info(answers);
    EXPECT_TRUE(info.ok) << c.name;
    EXPECT_EQ(info.can_change_password, c.change_password) << c.name;
    EXPECT_EQ(info.can_set_displayname, c.displayname) << c.name;
    EXPECT_EQ(info.can_set_avatar_url, c.avatar) << c.name;
    EXPECT_EQ(info.profile_fields_enabled, c.profile_fields) << c.name;
    EXPECT_EQ(info.url_previews, c.previews) << c.name;
    EXPECT_EQ(info.default_room_version, c.default_room_version) << c.name;
  }
}

TEST(ServerInfoRules, FeatureFlagsAndTheCellsTheyLeave) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    bool extended, extended_stable;
    std::optional<std::string> prefix;
  };
  const std::vector<Case> cases = {
      {"stable marker only", {std::string(feature_flags::kExtendedProfileStable)}, true, true, "/_matrix/client/v3"},
      {"unstable only", {std::string(feature_flags::kExtendedProfile)}, true, false,
       "/_matrix/client/unstable/uk.tcpip.msc4133"},
      {"both", {std::string(feature_flags::kExtendedProfile), std::string(feature_flags::kExtendedProfileStable)},
       true, true, "/_matrix/client/v3"},
      {"neither", {}, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    session::ProbeAnswers answers;
    answers.versions = with_features({"v1.1"}, c.flags);
    const auto info = session::derive_server_info(answers);
    EXPECT_EQ(info.extended_profile, c.extended) << c.name;
    EXPECT_EQ(info.extended_profile_stable, c.extended_stable) << c.name;
    EXPECT_EQ(session::probe_cell_values(answers, info).profile_path_prefix, c.prefix) << c.name;
  }

  session::ProbeAnswers answers;
  answers.versions = with_features({"v1.12"}, {"org.matrix.msc3030", "org.matrix.msc4108",
                                               std::string(feature_flags::kInviteReasons),
                                               std::string(feature_flags::kMutualRoomsQuery)});
  answers.versions->unstable_features["org.matrix.msc3030"] = false;  // listed but off
  const auto info = session::derive_server_info(answers);
  EXPECT_FALSE(info.jump_to_date);
  EXPECT_TRUE(info.qr_login);
  EXPECT_TRUE(info.invite_reasons);
  EXPECT_TRUE(info.mutual_rooms);
  const auto cells = session::probe_cell_values(answers, info);
  EXPECT_TRUE(cells.invite_reasons_supported);
  EXPECT_EQ(cells.mutual_rooms_mode, 1);
  EXPECT_FALSE(cells.server_url_previews);  // no capabilities answer
}

TEST(LivekitDiscovery, TakesTheFirstLivekitEntryWithAServiceUrl) {
  EXPECT_EQ(livekit_url_from_transports(json::parse(R"({"rtc_transports":[
      {"type":"other","livekit_service_url":"https://no.example"},
      {"type":"livekit"},
      {"type":"org.example.livekit","livekit_service_url":"https://lk.example"},
      {"type":"livekit","livekit_service_url":"https://late.example"}]})")),
            "https://lk.example");
  EXPECT_EQ(livekit_url_from_transports(json::parse(R"({"rtc_transports":[{"type":"xlivekit",
      "livekit_service_url":"https://no.example"}]})")), std::nullopt);
  EXPECT_EQ(livekit_url_from_well_known(json::parse(R"({"org.matrix.msc4143.rtc_foci":[
      {"type":"livekit","livekit_service_url":"https://wk.example"}]})")),
            "https://wk.example");
  EXPECT_EQ(livekit_url_from_well_known(json::parse(R"({"m.homeserver":{"base_url":"https://hs"}})")), std::nullopt);
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
