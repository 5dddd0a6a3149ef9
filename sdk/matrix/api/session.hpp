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
  // Set for a session issued through OAuth 2.0 sign-in: the client id the
  // authorization server registered for us.
  std::optional<std::string> oauth_client_id = std::nullopt;

  friend bool operator==(const Session&, const Session&) = default;
};

}  // namespace matrix
