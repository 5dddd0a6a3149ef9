#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "matrix/api/api_client.hpp"
#include "matrix/core/result.hpp"
#include "matrix/runtime/watch.hpp"

namespace matrix {

// A global profile: field name → JSON value ("displayname", "avatar_url" and
// any extended field), in ascending name order.
using ProfileFields = std::map<std::string, nlohmann::json>;

// The own user's global profile as this client knows it. The first
// subscription reads it from the server; later profiles arrive through
// publish() (the profile updates a sync brings, or a change made here).
class OwnProfile {
 public:
  // A receiver whose borrow() is the current profile and whose changed()
  // yields each later one. Fails when the profile cannot be read.
  asio::awaitable<Result<Watch<ProfileFields>::Receiver>> subscribe(ApiClient& api);
  void publish(ProfileFields fields);

  // The answer of GET /profile/{userId} as fields; not an object: a parse error.
  static Result<ProfileFields> fields_of(const nlohmann::json& answer);

 private:
  std::mutex mutex_;
  bool known_ = false;
  Watch<ProfileFields> fields_;
};

}  // namespace matrix
