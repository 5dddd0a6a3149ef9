#pragma once

#include <optional>
#include <string>

namespace matrix {

// The credentials of one signed-in device. Deliberately has no stream
// operator or formatter: the tokens must never end up in logs.
struct Session {
  std::string homeserver_url;
  std::string user_id;
  std::string device_id;
  std::string access_token;
  std::optional<std::string> refresh_token;

  friend bool operator==(const Session&, const Session&) = default;
};

}  // namespace matrix
