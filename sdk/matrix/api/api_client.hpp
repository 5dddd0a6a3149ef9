#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "matrix/api/api_types.hpp"
#include "matrix/api/session_change.hpp"
#include "matrix/api/session.hpp"
#include "matrix/api/url.hpp"
#include "matrix/core/result.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/broadcast.hpp"
#include "matrix/runtime/watch.hpp"

namespace matrix {

struct RequestOptions {
  // Sends the session's access token and refreshes it once when the server
  // rejects it as unknown.
  bool authenticated = true;
  // Unset: a single attempt. Set: 429 answers and transport failures retry.
  std::optional<http::RetryPolicy> retry;
  // Total time limit; unset means the HTTP client's default.
  std::optional<std::chrono::milliseconds> timeout;
};

// The Client-Server API of one homeserver for one session: authenticated JSON
// requests with automatic token refresh, and the typed endpoints built on them.
// Safe to use from several coroutines at once. Its coroutines use the object,
// so it must outlive every call in progress.
class ApiClient {
 public:
  ApiClient(std::shared_ptr<http::HttpClient> http, std::string homeserver_url);
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;
  ~ApiClient();

  const std::string& homeserver_url() const;

  std::optional<Session> session() const;
  // Restores a saved session (or forgets it with nullopt) and publishes it.
  void set_session(std::optional<Session> session);
  // Sees every change of the session: sign-in, token refresh, logout.
  Watch<std::optional<Session>>::Receiver subscribe_session() const;
  // Every token refresh, and every request whose access token the server
  // refused when no refresh could replace it. Closed when this client goes.
  Broadcast<SessionChange>::Receiver subscribe_session_changes() const;

  // Retries and time limit of every request that does not set its own.
  void set_default_request_options(std::optional<http::RetryPolicy> retry,
                                   std::optional<std::chrono::milliseconds> timeout);
  // Called after every successful token refresh with the new session, on the
  // thread that refreshed, so that its owner can store it. Only one saver
  // can be installed; a second one is refused (false).
  using SessionSaver = std::function<void(const Session&)>;
  bool set_session_saver(SessionSaver saver);

  // Sends a request and returns the answer whatever its status: the layer for
  // endpoints without a typed call. `path` is already encoded (make_path).
  asio::awaitable<Result<http::Response>> send(std::string method, std::string path, QueryParams query = {},
                                               std::optional<nlohmann::json> body = std::nullopt,
                                               RequestOptions options = {});
  // Like send(), but a non-2xx answer becomes its typed Error and a 2xx body
  // is parsed as JSON.
  asio::awaitable<Result<nlohmann::json>> request_json(std::string method, std::string path,
                                                       QueryParams query = {},
                                                       std::optional<nlohmann::json> body = std::nullopt,
                                                       RequestOptions options = {});

  // Cached after the first answer.
  asio::awaitable<Result<Versions>> versions();
  // Forgets the cached answer, so the next versions() asks the server again.
  void reset_cached_versions();

  // The endpoints below that return a Session also make it this client's session.
  // Registration with the dummy stage only, as open test servers offer it.
  asio::awaitable<Result<Session>> register_user(std::string username, std::string password,
                                                 std::optional<std::string> initial_device_display_name = {});
  asio::awaitable<Result<Session>> login_password(std::string user, std::string password,
                                                  std::optional<std::string> initial_device_display_name = {},
                                                  std::optional<std::string> device_id = {});
  asio::awaitable<Result<WhoAmI>> whoami();
  // Exchanges the refresh token for new tokens now. Concurrent refreshes,
  // explicit or automatic, share one request.
  asio::awaitable<Result<Session>> refresh();
  // Invalidates the access token and forgets the session.
  asio::awaitable<Status> logout();

  asio::awaitable<Result<std::string>> create_room(CreateRoomOptions options);
  asio::awaitable<Status> invite(std::string room_id, std::string user_id, std::optional<std::string> reason = {});
  asio::awaitable<Result<std::string>> join(std::string room_id_or_alias, std::vector<std::string> via = {});
  asio::awaitable<Result<std::string>> send_message(std::string room_id, std::string event_type,
                                                    nlohmann::json content, std::string txn_id);
  asio::awaitable<Result<std::string>> send_text(std::string room_id, std::string body, std::string txn_id);
  asio::awaitable<Result<MessagesPage>> messages(std::string room_id, MessagesQuery query);

  // A transaction id no other call of this client has returned.
  std::string new_txn_id();

 private:
  struct Shared;

  static asio::awaitable<Result<http::Response>> send_once_(std::shared_ptr<Shared> shared, std::string method,
                                                            std::string url, std::optional<std::string> token,
                                                            std::optional<std::string> body,
                                                            RequestOptions options);
  static asio::awaitable<Result<Session>> refresh_tokens_(std::shared_ptr<Shared> shared,
                                                          std::uint64_t seen_generation, bool force);
  static asio::awaitable<Result<Session>> run_refresh_(std::shared_ptr<Shared> shared, std::string refresh_token);
  std::optional<Versions> cached_versions_() const;
  void cache_versions_(const Versions& versions);

  std::shared_ptr<Shared> shared_;
  std::atomic<std::uint64_t> txn_counter_{0};
  std::int64_t txn_epoch_ms_ = 0;
};

}  // namespace matrix
