#include <gtest/gtest.h>

#include "app/server_info.hpp"

namespace morvane {
namespace {

morvane_ffi::ServerInfoFfi full_probe() {
  morvane_ffi::ServerInfoFfi f;
  f.ok = true;
  f.homeserver_url = "https://hs.example";
  f.versions = {{1, 1}, {1, 5}};
  f.jump_to_date = false;
  f.can_change_password = false;
  f.can_set_displayname = true;
  f.can_set_avatar_url = false;
  f.extended_profile = true;
  f.profile_fields_enabled = false;
  f.url_previews = false;
  f.qr_login = true;
  f.calls_available = true;
  f.default_room_version = "10";
  f.extended_profile_stable = true;
  f.invite_reasons = true;
  f.mutual_rooms = true;
  f.server_name = "Server";
  f.server_version = "1.2.3";
  f.max_upload_size = 50 * 1024 * 1024;
  f.login_flows = {"password", "sso", "org.example.custom"};
  return f;
}

TEST(ServerInfoFfi, EmptyRecordWhenTheProbeCannotRun) {
  const morvane_ffi::ServerInfoFfi e;
  EXPECT_FALSE(e.ok);
  EXPECT_TRUE(e.homeserver_url.empty() && e.default_room_version.empty() && e.server_name.empty() &&
              e.server_version.empty());
  EXPECT_TRUE(e.versions.empty() && e.login_flows.empty());
  EXPECT_FALSE(e.jump_to_date || e.can_change_password || e.can_set_displayname || e.can_set_avatar_url ||
               e.extended_profile || e.profile_fields_enabled || e.url_previews || e.qr_login ||
               e.calls_available || e.extended_profile_stable || e.invite_reasons || e.mutual_rooms);
  EXPECT_EQ(e.max_upload_size, 0u);
}

TEST(ServerInfoTwin, NotOkGivesTheApplicationDefaults) {
  auto f = full_probe();
  f.ok = false;
  const ServerInfo s = from_ffi(f);
  EXPECT_EQ(s, ServerInfo{});
  EXPECT_TRUE(s.homeserver_url.empty());
  EXPECT_TRUE(s.can_change_password && s.can_set_displayname && s.can_set_avatar_url && s.profile_fields_enabled &&
              s.url_previews);
  EXPECT_FALSE(s.jump_to_date || s.extended_profile || s.qr_login || s.calls_available ||
               s.extended_profile_stable || s.invite_reasons || s.mutual_rooms);
  EXPECT_TRUE(s.versions.empty() && s.login_flows.empty());
  EXPECT_EQ(s.max_upload_size, 0u);
}

TEST(ServerInfoTwin, EveryFieldCrossesWhenOk) {
  const auto f = full_probe();
  const ServerInfo s = from_ffi(f);
  EXPECT_EQ(s.homeserver_url, f.homeserver_url);
  EXPECT_EQ(s.versions, (std::vector<SpecVersion>{{1, 1}, {1, 5}}));
  EXPECT_FALSE(s.jump_to_date);
  EXPECT_FALSE(s.can_change_password);
  EXPECT_TRUE(s.can_set_displayname);
  EXPECT_FALSE(s.can_set_avatar_url);
  EXPECT_TRUE(s.extended_profile);
  EXPECT_FALSE(s.profile_fields_enabled);
  EXPECT_FALSE(s.url_previews);
  EXPECT_TRUE(s.qr_login);
  EXPECT_TRUE(s.calls_available);
  EXPECT_EQ(s.default_room_version, "10");
  EXPECT_TRUE(s.extended_profile_stable);
  EXPECT_TRUE(s.invite_reasons);
  EXPECT_TRUE(s.mutual_rooms);
  EXPECT_EQ(s.server_name, "Server");
  EXPECT_EQ(s.server_version, "1.2.3");
  EXPECT_EQ(s.max_upload_size, f.max_upload_size);
  EXPECT_EQ(s.login_flows, f.login_flows);
}

TEST(ServerInfoTwin, AProbeThatReachedNothingStillReplacesTheDefaults) {
  morvane_ffi::ServerInfoFfi f;
  f.ok = true;
  const ServerInfo s = from_ffi(f);
  EXPECT_FALSE(s.can_change_password || s.can_set_displayname || s.can_set_avatar_url || s.profile_fields_enabled ||
               s.url_previews);
}

TEST(ServerInfoTwin, JumpToDateFollowsTheFlagOrTheVersions) {
  struct Case {
    std::vector<morvane_ffi::SpecVersionFfi> versions;
    bool flag;
    bool want;
  } cases[] = {
      {{{1, 5}}, false, false}, {{{1, 6}}, false, true},  {{{1, 10}}, false, true},
      {{{2, 0}}, false, true},  {{{0, 99}}, false, false}, {{}, true, true},
      {{}, false, false},       {{{1, 1}, {1, 5}, {1, 6}}, false, true},
  };
  for (const auto& c : cases) {
    morvane_ffi::ServerInfoFfi f;
    f.ok = true;
    f.versions = c.versions;
    f.jump_to_date = c.flag;
    EXPECT_EQ(from_ffi(f).jump_to_date, c.want) << c.versions.size() << " " << c.flag;
  }
}

}  // namespace
}  // namespace morvane
