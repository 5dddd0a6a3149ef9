#pragma once

// The application's record of what an account's homeserver supports.

#include <cstdint>
#include <string>
#include <vector>

#include "morvane_ffi/server_info.hpp"

namespace morvane {

struct SpecVersion {
  std::int32_t major = 0;
  std::int32_t minor = 0;

  friend bool operator==(const SpecVersion&, const SpecVersion&) = default;
};

// The defaults allow the profile edits and previews until a probe says
// otherwise. An empty homeserver_url means nothing was learned.
struct ServerInfo {
  std::string homeserver_url;
  std::vector<SpecVersion> versions;
  bool jump_to_date = false;
  bool can_change_password = true;
  bool can_set_displayname = true;
  bool can_set_avatar_url = true;
  bool extended_profile = false;
  bool profile_fields_enabled = true;
  bool url_previews = true;
  bool qr_login = false;
  bool calls_available = false;
  std::string default_room_version;
  bool extended_profile_stable = false;
  bool invite_reasons = false;
  bool mutual_rooms = false;
  std::string server_name;
  std::string server_version;
  // 0: no limit known.
  std::uint64_t max_upload_size = 0;
  std::vector<std::string> login_flows;

  friend bool operator==(const ServerInfo&, const ServerInfo&) = default;
};

// The defaults when the probe did not run (ok false).
ServerInfo from_ffi(const morvane_ffi::ServerInfoFfi& info);

}  // namespace morvane
