#include "app/server_info.hpp"

#include <algorithm>
#include <limits>

namespace morvane {

namespace {

std::int32_t clamp_i32(std::uint32_t v) {
  return static_cast<std::int32_t>(std::min<std::uint32_t>(v, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

ServerInfo from_ffi(const morvane_ffi::ServerInfoFfi& f) {
  ServerInfo s;
  if (!f.ok) return s;
  s.homeserver_url = f.homeserver_url;
  s.versions.reserve(f.versions.size());
  bool version_has_jump = false;
  for (const auto& v : f.versions) {
    s.versions.push_back({clamp_i32(v.major), clamp_i32(v.minor)});
    // Every homeserver that speaks Matrix 1.6 or later can jump to a date.
    if (v.major > 1 || (v.major == 1 && v.minor >= 6)) version_has_jump = true;
  }
  s.jump_to_date = f.jump_to_date || version_has_jump;
  s.can_change_password = f.can_change_password;
  s.can_set_displayname = f.can_set_displayname;
  s.can_set_avatar_url = f.can_set_avatar_url;
  s.extended_profile = f.extended_profile;
  s.profile_fields_enabled = f.profile_fields_enabled;
  s.url_previews = f.url_previews;
  s.qr_login = f.qr_login;
  s.calls_available = f.calls_available;
  s.default_room_version = f.default_room_version;
  s.extended_profile_stable = f.extended_profile_stable;
  s.invite_reasons = f.invite_reasons;
  s.mutual_rooms = f.mutual_rooms;
  s.server_name = f.server_name;
  s.server_version = f.server_version;
  s.max_upload_size = f.max_upload_size;
  s.login_flows = f.login_flows;
  return s;
}

}  // namespace morvane
