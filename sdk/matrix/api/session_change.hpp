#pragma once

namespace matrix {

// What happened to the session, for whoever keeps it (the engine's session
// watcher): the server refused the access token for good, or the tokens were
// refreshed and should be stored again.
struct SessionChange {
  enum class Kind { UnknownToken, TokensRefreshed };
  Kind kind = Kind::TokensRefreshed;
  // For UnknownToken: the server's soft-logout flag (the device still exists
  // and signing in again keeps its keys).
  bool soft_logout = false;

  static SessionChange unknown_token(bool soft) { return {Kind::UnknownToken, soft}; }
  static SessionChange tokens_refreshed() { return {Kind::TokensRefreshed, false}; }
  friend bool operator==(const SessionChange&, const SessionChange&) = default;
};

}  // namespace matrix
