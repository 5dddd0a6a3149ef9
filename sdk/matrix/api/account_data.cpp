#include "matrix/api/account_data.hpp"

#include "matrix/api/url.hpp"

namespace matrix {

namespace {

// Outside the coroutine: GCC 12 with the sanitizers warns falsely about an
// optional JSON value built inside one.
Result<std::optional<nlohmann::json>> stored_content(Result<nlohmann::json> answer) {
  if (answer.ok()) return std::optional<nlohmann::json>(std::move(*answer));
  if (answer.error().is("M_NOT_FOUND")) return std::optional<nlohmann::json>();
  return std::move(answer).error();
}

}  // namespace

asio::awaitable<Result<std::optional<nlohmann::json>>> get_global_account_data(ApiClient& api, std::string user_id,
                                                                               std::string type) {
  const auto path = make_path({"_matrix", "client", "v3", "user", user_id, "account_data", type});
  auto answer = co_await api.request_json("GET", path);
  co_return stored_content(std::move(answer));
}

asio::awaitable<Status> set_global_account_data(ApiClient& api, std::string user_id, std::string type,
                                                nlohmann::json content) {
  const auto path = make_path({"_matrix", "client", "v3", "user", user_id, "account_data", type});
  auto answer = co_await api.request_json("PUT", path, {}, std::move(content));
  if (!answer.ok()) co_return std::move(answer).error();
  co_return Status{};
}

}  // namespace matrix
