#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "matrix/core/result.hpp"

namespace matrix {
class ApiClient;
}

namespace morvane_sdk_ffi::client::session {

// The tokens make every envelope a secret: no stream operator or formatter
// exists for these types, and their JSON goes only to the application.
struct NativeFields {
  std::string homeserver_url;
  std::string user_id;
  std::string device_id;
  std::string access_token;
  std::optional<std::string> refresh_token;

  friend bool operator==(const NativeFields&, const NativeFields&) = default;
};

struct OAuthFields {
  std::string client_id;
  std::string user_id;
  std::string device_id;
  std::string access_token;
  std::optional<std::string> refresh_token;

  friend bool operator==(const OAuthFields&, const OAuthFields&) = default;
};

// A signed-in session as the application stores it: one compact JSON object
// whose "auth" member tells the kind.
struct SessionEnvelope {
  std::variant<NativeFields, OAuthFields> fields;

  // The client's current session; nullopt when it has none.
  static std::optional<SessionEnvelope> snapshot(const matrix::ApiClient& client);

  // Members in a fixed order: "auth", "homeserver_url" or "client_id",
  // "user_id", "device_id", "access_token", then "refresh_token" only when
  // there is one. Fails only on a text that is not UTF-8.
  matrix::Result<std::string> to_json() const;

  // Reads an envelope written by to_json(). The error's message is the text
  // to show; it never quotes member values, so no token can leak through it.
  static matrix::Result<SessionEnvelope> parse(std::string_view json);

  friend bool operator==(const SessionEnvelope&, const SessionEnvelope&) = default;
};

// The server a session's client is built for: a native session names its
// homeserver URL; an OAuth session's server is the server name of its user
// id (everything after the first ":", a port included).
std::string server_of(const SessionEnvelope& envelope);

// A base URL in the form the WHATWG URL rules serialise it to: scheme and
// host in lower case, the scheme's default port dropped, and "/" as the path
// when it has none. Text that is not an absolute URL comes back unchanged.
std::string serialize_base_url(std::string_view url);

// "@localpart:server.name", at most 255 bytes.
bool is_valid_user_id(std::string_view user_id);

}  // namespace morvane_sdk_ffi::client::session
