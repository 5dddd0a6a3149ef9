#include <gtest/gtest.h>

#include <string>

#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/testing/fault_server.hpp"
#include "oauth/sdk_http_client.hpp"
#include "oauth/user_agent.hpp"

namespace morvane_sdk_ffi::oauth {
namespace {

using Type = OsInfo::Type;

OsInfo os(Type type, std::string name, OsInfo::Version version = {}, std::optional<std::string> edition = {}) {
  return OsInfo{type, std::move(name), std::move(version), std::move(edition)};
}

TEST(SanitizeUaToken, OneOutputCharacterPerInputCharacter) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"Arch Linux; Rolling", "Arch Linux, Rolling"},
      {"Fedora (Workstation)", "Fedora (Workstation)"},
      {"Debian\tGNU\x7F", "Debian_GNU_"},
      {"Cr\xC3\xA8me OS", "Cr_me OS"},          // two-byte letter
      {"\xE2\x9C\x93 ok \xF0\x9F\x90\xA7", "_ ok _"},  // three- and four-byte characters
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_ua_token(c.in), c.out) << c.in;
}

TEST(DeviceDisplayName, LabelFollowsTheSystemType) {
  using Semantic = OsInfo::Semantic;
  using Rolling = OsInfo::Rolling;
  struct Case {
    const char* name;
    OsInfo info;
    std::string expected;
  } cases[] = {
      {"unrecognised", os(Type::Unknown, "whatever", Semantic{1, 2, 3}), "Morvane on Linux"},
      {"distribution with version", os(Type::Other, "Ubuntu", Semantic{24, 4, 0}), "Morvane on Ubuntu 24.4.0"},
      {"distribution with free-text version", os(Type::Other, "Debian GNU/Linux", std::string("12")),
       "Morvane on Debian GNU/Linux 12"},
      {"rolling without date", os(Type::Other, "Arch Linux", Rolling{}), "Morvane on Arch Linux Rolling Release"},
      {"rolling with date", os(Type::Other, "Gentoo", Rolling{"2024-01-01"}),
       "Morvane on Gentoo Rolling Release (2024-01-01)"},
      {"no version", os(Type::Other, "NixOS"), "Morvane on NixOS"},
      {"label is sanitised", os(Type::Other, "Fancy;OS \xC3\xA9"), "Morvane on Fancy,OS _"},
      {"macOS unknown version", os(Type::MacOs, ""), "Morvane on macOS"},
      {"macOS version", os(Type::MacOs, "", Semantic{14, 2, 1}), "Morvane on macOS 14.2.1"},
      {"Windows build 22000", os(Type::Windows, "", Semantic{10, 0, 22000}), "Morvane on Windows 11"},
      {"Windows build 21999", os(Type::Windows, "", Semantic{10, 0, 21999}), "Morvane on Windows 10"},
      {"Windows version not three-part", os(Type::Windows, "", std::string("10")), "Morvane on Windows 10"},
      {"Windows edition starting with Windows", os(Type::Windows, "", Semantic{10, 0, 22631}, "Windows 10 Pro"),
       "Morvane on Windows 10 Pro"},
      {"Windows other edition", os(Type::Windows, "", Semantic{10, 0, 22631}, "Pro"), "Morvane on Windows 11 Pro"},
      {"Windows short edition", os(Type::Windows, "", Semantic{10, 0, 1}, "Windo"), "Morvane on Windows 10 Windo"},
  };
  for (const auto& c : cases) EXPECT_EQ(device_display_name_for(c.info), c.expected) << c.name;
}

TEST(OsRelease, ReadsNameAndVersion) {
  struct Case {
    const char* content;
    std::string label;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n", "Debian GNU/Linux 12"},
      {"NAME=\"Arch Linux\"\nID=arch\nBUILD_ID=rolling\n", "Arch Linux Rolling Release"},
      {"# comment\nNAME='Some OS'\nVERSION_ID=1.2.3\n", "Some OS 1.2.3"},
      {"ID=thing\n", "Linux"},
  };
  for (const auto& c : cases) EXPECT_EQ(os_label(parse_os_release(c.content)), c.label) << c.content;
}

TEST(UserAgent, HasTheFixedFormat) {
  EXPECT_EQ(user_agent_for("Morvane on Linux"), "Morvane/0.9.10 (Morvane on Linux; linux)");
  EXPECT_EQ(build_user_agent(), user_agent_for(build_device_display_name()));
}

TEST(SdkHttpClient, SendsTheUserAgentAndUsesTheTimeLimits) {
  const auto config = sdk_http_config();
  EXPECT_EQ(config.connect_timeout, std::chrono::seconds(10));
  EXPECT_EQ(config.request_timeout, std::chrono::seconds(60));

  matrix::testing::FaultServer server;
  server.on("/_matrix/client/versions", matrix::testing::CannedResponse::json(200, {{"versions", {"v1.11"}}}));
  matrix::Runtime runtime;
  auto http = build_sdk_http_client(runtime.executor());
  matrix::http::Request request;
  request.url = server.url("/_matrix/client/versions");
  auto response = runtime.block_on(http->send(request));
  ASSERT_TRUE(response.ok()) << response.error().describe();
  EXPECT_EQ(response->status, 200);

  auto seen = server.requests("/_matrix/client/versions");
  ASSERT_EQ(seen.size(), 1u);
  auto agent = seen[0].header("User-Agent");
  ASSERT_TRUE(agent);
  EXPECT_EQ(*agent, build_user_agent());
  // Whatever the machine: "Morvane/0.9.10 (Morvane on <printable ASCII
  // without ';'>; linux)".
  const std::string_view prefix = "Morvane/0.9.10 (Morvane on ", suffix = "; linux)";
  ASSERT_GT(agent->size(), prefix.size() + suffix.size()) << *agent;
  EXPECT_EQ(agent->substr(0, prefix.size()), prefix) << *agent;
  EXPECT_EQ(agent->substr(agent->size() - suffix.size()), suffix) << *agent;
  for (char ch : agent->substr(prefix.size(), agent->size() - prefix.size() - suffix.size()))
    EXPECT_TRUE(ch >= 0x20 && ch <= 0x7E && ch != ';') << *agent;
}

}  // namespace
}  // namespace morvane_sdk_ffi::oauth
