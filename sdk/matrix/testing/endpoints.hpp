#pragma once

// Paths and canned answers that tests against the fault server share.

#include <nlohmann/json.hpp>

namespace matrix::testing {

inline constexpr const char* kVersionsPath = "/_matrix/client/versions";
inline constexpr const char* kLoginPath = "/_matrix/client/v3/login";
inline constexpr const char* kWhoamiPath = "/_matrix/client/v3/account/whoami";
inline constexpr const char* kRefreshPath = "/_matrix/client/v3/refresh";

// A /versions answer, with or without simplified sliding sync.
inline nlohmann::json versions_answer(bool sliding_sync) {
  nlohmann::json answer = {{"versions", {"v1.11"}}};
  if (sliding_sync) answer["unstable_features"] = {{"org.matrix.simplified_msc3575", true}};
  return answer;
}

}  // namespace matrix::testing
