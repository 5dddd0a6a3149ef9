#include "matrix/client/own_profile.hpp"

#include "matrix/api/url.hpp"

namespace matrix {

Result<ProfileFields> OwnProfile::fields_of(const nlohmann::json& answer) {
  if (!answer.is_object()) return Error::parse("profile: not a JSON object");
  ProfileFields fields;
  for (const auto& [name, value] : answer.items()) fields.emplace(name, value);
  return fields;
}

asio::awaitable<Result<Watch<ProfileFields>::Receiver>> OwnProfile::subscribe(ApiClient& api) {
  bool known = false;
  {
    std::lock_guard lock(mutex_);
    known = known_;
  }
  if (!known) {
    auto session = api.session();
    if (!session) co_return Error::invalid_argument("not signed in");
    const std::string path = make_path({"_matrix", "client", "v3", "profile", session->user_id});
    auto answer = co_await api.request_json("GET", path);
    if (!answer.ok()) co_return std::move(answer).error();
    auto fields = fields_of(*answer);
    if (!fields.ok()) co_return std::move(fields).error();
    std::lock_guard lock(mutex_);
    // A profile published meanwhile is newer than this answer.
    if (!known_) {
      known_ = true;
      fields_.set(std::move(*fields));
    }
  }
  co_return fields_.subscribe();
}

void OwnProfile::publish(ProfileFields fields) {
  std::lock_guard lock(mutex_);
  known_ = true;
  fields_.set(std::move(fields));
}

}  // namespace matrix
