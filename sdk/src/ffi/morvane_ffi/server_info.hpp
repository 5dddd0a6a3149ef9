#pragma once

// What the account's homeserver supports, as the capability probe found it.

#include <cstdint>
#include <string>
#include <vector>

namespace morvane_ffi {

struct SpecVersionFfi {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;

  friend bool operator==(const SpecVersionFfi&, const SpecVersionFfi&) = default;
};

// Default-constructed it is the empty record the engine answers with when no
// account is signed in: ok false and everything else empty, false or 0.
struct ServerInfoFfi {
  // True whenever the probe ran, even if it reached no endpoint.
  bool ok = false;
  // No trailing "/".
  std::string homeserver_url;
  // Ascending.
  std::vector<SpecVersionFfi> versions;
  bool jump_to_date = false;
  bool can_change_password = false;
  bool can_set_displayname = false;
  bool can_set_avatar_url = false;
  bool extended_profile = false;
  bool profile_fields_enabled = false;
  bool url_previews = false;
  bool qr_login = false;
  bool calls_available = false;
  std::string default_room_version;
  bool extended_profile_stable = false;
  bool invite_reasons = false;
  bool mutual_rooms = false;
  std::string server_name;
  std::string server_version;
  // 0 when no limit is known.
  std::uint64_t max_upload_size = 0;
  // "m.login." removed.
  std::vector<std::string> login_flows;

  friend bool operator==(const ServerInfoFfi&, const ServerInfoFfi&) = default;
};

}  // namespace morvane_ffi
