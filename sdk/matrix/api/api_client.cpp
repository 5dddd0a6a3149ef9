#include "matrix/api/api_client.hpp"

#include <mutex>

#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include "matrix/api/json_reader.hpp"
#include "matrix/core/log.hpp"
#include "matrix/http/json_body.hpp"
#include "matrix/runtime/spawn.hpp"

namespace matrix {

struct ApiClient::Shared {
  Shared(std::shared_ptr<http::HttpClient> h, std::string url) : http(std::move(h)), base_url(std::move(url)) {}

  std::shared_ptr<http::HttpClient> http;
  const std::string base_url;
  Watch<std::optional<Session>> session_watch;
  Broadcast<SessionChange> changes{64};

  std::mutex mutex;
  std::optional<Session> session;
  // Bumped whenever the access token changes, so a request rejected with an
  // old token can tell that someone else has refreshed meanwhile.
  std::uint64_t generation = 0;
  JoinHandle<Result<Session>> refresh_flight;
  std::optional<Versions> versions;
  std::optional<http::RetryPolicy> default_retry;
  std::optional<std::chrono::milliseconds> default_timeout;
  SessionSaver saver;

  void publish_locked_() { session_watch.set(session); }
};

namespace {

bool is_unknown_token(const http::Response& response) {
  if (response.status != 401) return false;
  return Error::from_http(response.status, response.body).is("M_UNKNOWN_TOKEN");
}

// The refresh token itself was refused (revoked, device deleted), as opposed
// to a refresh that could not reach the server: only then is the session over.
bool refresh_refused(const Error& error) {
  return error.kind == ErrorKind::Http && (error.http_status == 401 || error.http_status == 403);
}

}  // namespace

ApiClient::ApiClient(std::shared_ptr<http::HttpClient> http, std::string homeserver_url)
    : shared_(std::make_shared<Shared>(std::move(http), std::move(homeserver_url))),
      txn_epoch_ms_(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count()) {}

// A refresh in flight keeps the shared state alive and finishes on its own:
// cutting it short could lose tokens the server has already rotated.
ApiClient::~ApiClient() { shared_->changes.close(); }

const std::string& ApiClient::homeserver_url() const { return shared_->base_url; }

std::optional<Session> ApiClient::session() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->session;
}

void ApiClient::set_session(std::optional<Session> session) {
  std::lock_guard lock(shared_->mutex);
  shared_->session = std::move(session);
  ++shared_->generation;
  shared_->publish_locked_();
}

std::optional<Versions> ApiClient::cached_versions_() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->versions;
}

void ApiClient::reset_cached_versions() {
  std::lock_guard lock(shared_->mutex);
  shared_->versions.reset();
}

void ApiClient::cache_versions_(const Versions& versions) {
  std::lock_guard lock(shared_->mutex);
  shared_->versions = versions;
}

Watch<std::optional<Session>>::Receiver ApiClient::subscribe_session() const {
  return shared_->session_watch.subscribe();
}

Broadcast<SessionChange>::Receiver ApiClient::subscribe_session_changes() const {
  return shared_->changes.subscribe();
}

void ApiClient::set_default_request_options(std::optional<http::RetryPolicy> retry,
                                            std::optional<std::chrono::milliseconds> timeout) {
  std::lock_guard lock(shared_->mutex);
  shared_->default_retry = retry;
  shared_->default_timeout = timeout;
}

bool ApiClient::set_session_saver(SessionSaver saver) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->saver) return false;
  shared_->saver = std::move(saver);
  return true;
}

std::string ApiClient::new_txn_id() {
  return fmt::format("m{}.{}", txn_epoch_ms_, txn_counter_.fetch_add(1));
}

asio::awaitable<Result<http::Response>> ApiClient::send_once_(std::shared_ptr<Shared> shared, std::string method,
                                                              std::string url, std::optional<std::string> token,
                                                              std::optional<std::string> body,
                                                              RequestOptions options) {
  http::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.emplace_back("Accept", "application/json");
  if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(*body);
  }
  request.timeout = options.timeout;
  if (options.retry) co_return co_await shared->http->send_with_retry(std::move(request), *options.retry);
  co_return co_await shared->http->send(std::move(request));
}

asio::awaitable<Result<http::Response>> ApiClient::send(std::string method, std::string path, QueryParams query,
                                                        std::optional<nlohmann::json> body,
                                                        RequestOptions options) {
  auto shared = shared_;
  std::string url = join_url(shared->base_url, path, query);
  std::optional<std::string> body_text;
  // Replacing bad UTF-8 rather than throwing: a request must not abort the caller.
  if (body) body_text = body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  std::optional<std::string> token;
  std::uint64_t generation = 0;
  bool signed_in = false;
  bool can_refresh = false;
  {
    std::lock_guard lock(shared->mutex);
    if (shared->session) {
      signed_in = true;
      token = shared->session->access_token;
      can_refresh = shared->session->refresh_token.has_value();
    }
    generation = shared->generation;
    if (!options.retry) options.retry = shared->default_retry;
    if (!options.timeout) options.timeout = shared->default_timeout;
  }
  if (options.authenticated && !signed_in) co_return Error::invalid_argument("not signed in");
  if (!options.authenticated) token.reset();

  auto response = co_await send_once_(shared, method, url, token, body_text, options);
  if (!response.ok() || !options.authenticated) co_return response;
  bool rejected = is_unknown_token(*response);
  if (!rejected) co_return response;
  const bool soft_logout = Error::from_http(response->status, response->body).soft_logout;
  if (!can_refresh) {
    shared->changes.send(SessionChange::unknown_token(soft_logout));
    co_return response;
  }

  // The token expired or was revoked: refresh once (shared with concurrent
  // requests) and replay. When that fails, the original rejection stands.
  auto refreshed = co_await refresh_tokens_(shared, generation, /*force=*/false);
  if (!refreshed.ok()) {
    log::get(log::kTarget)->debug("token refresh failed: {}", refreshed.error().describe());
    if (refresh_refused(refreshed.error())) shared->changes.send(SessionChange::unknown_token(soft_logout));
    co_return response;
  }
  std::optional<std::string> new_token = refreshed->access_token;
  co_return co_await send_once_(shared, std::move(method), std::move(url), std::move(new_token),
                                std::move(body_text), options);
}

asio::awaitable<Result<nlohmann::json>> ApiClient::request_json(std::string method, std::string path,
                                                                QueryParams query,
                                                                std::optional<nlohmann::json> body,
                                                                RequestOptions options) {
  auto response = co_await send(std::move(method), std::move(path), std::move(query), std::move(body), options);
  if (!response.ok()) co_return std::move(response).error();
  if (!response->is_success())
    co_return Error::from_http(response->status, response->body, response->header("Retry-After").value_or(""));
  co_return http::parse_json_body(*response);
}

asio::awaitable<Result<Session>> ApiClient::refresh_tokens_(std::shared_ptr<Shared> shared,
                                                            std::uint64_t seen_generation, bool force) {
  std::optional<Session> already_fresh;
  std::optional<Error> refused;
  std::optional<std::string> refresh_token;
  std::shared_ptr<detail::JobState<Result<Session>>> to_start;
  JoinHandle<Result<Session>> flight;
  auto executor = co_await asio::this_coro::executor;
  {
    std::lock_guard lock(shared->mutex);
    if (!shared->session) {
      refused = Error::invalid_argument("not signed in");
    } else if (!force && shared->generation != seen_generation) {
      already_fresh = shared->session;
    } else if (shared->refresh_flight.valid() && !shared->refresh_flight.is_finished()) {
      flight = shared->refresh_flight;
    } else if (!shared->session->refresh_token) {
      refused = Error::invalid_argument("the session has no refresh token");
    } else if (shared->session->oauth_client_id) {
      // OAuth sessions renew at the authorization server's token endpoint,
      // which this client does not talk to.
      refused = Error::invalid_argument("OAuth sessions cannot be refreshed here");
    } else {
      // Created here but started after the lock is released, so everyone who
      // arrives meanwhile joins this flight.
      refresh_token = shared->session->refresh_token;
      to_start = std::make_shared<detail::JobState<Result<Session>>>(executor);
      flight = JoinHandle<Result<Session>>(to_start);
      shared->refresh_flight = flight;
    }
  }
  if (refused) co_return std::move(*refused);
  if (already_fresh) co_return std::move(*already_fresh);
  if (to_start) to_start->start(run_refresh_(shared, std::move(*refresh_token)));
  co_return co_await flight.join();
}

asio::awaitable<Result<Session>> ApiClient::run_refresh_(std::shared_ptr<Shared> shared, std::string refresh_token) {
  nlohmann::json body = {{"refresh_token", refresh_token}};
  RequestOptions options;
  options.authenticated = false;
  const auto url = join_url(shared->base_url, make_path({"_matrix", "client", "v3", "refresh"}));
  auto response = co_await send_once_(shared, "POST", url, std::nullopt, body.dump(), options);
  std::optional<Error> failure;
  nlohmann::json answer;
  if (!response.ok()) {
    failure = response.error();
  } else if (!response->is_success()) {
    failure = Error::from_http(response->status, response->body, response->header("Retry-After").value_or(""));
  } else {
    auto parsed = http::parse_json_body(*response);
    if (parsed.ok())
      answer = std::move(*parsed);
    else
      failure = parsed.error();
  }

  std::optional<std::string> access_token;
  std::optional<std::string> rotated;
  if (!failure) {
    JsonReader r(answer, "refresh");
    access_token = r.required_string("access_token");
    rotated = r.string("refresh_token");
    if (r.failed()) failure = r.error();
  }

  std::optional<Session> updated;
  SessionSaver saver;
  {
    std::lock_guard lock(shared->mutex);
    shared->refresh_flight = {};
    saver = shared->saver;
    // A logout or a new sign-in meanwhile wins over these tokens.
    bool still_ours = shared->session && shared->session->refresh_token == refresh_token;
    if (!failure && !still_ours) failure = Error::invalid_argument("the session changed during the refresh");
    if (!failure) {
      shared->session->access_token = std::move(*access_token);
      // Without a new refresh token the old one stays valid.
      if (rotated) shared->session->refresh_token = std::move(rotated);
      ++shared->generation;
      shared->publish_locked_();
      updated = shared->session;
    }
  }
  if (failure) co_return std::move(*failure);
  if (saver) saver(*updated);
  shared->changes.send(SessionChange::tokens_refreshed());
  co_return std::move(*updated);
}

asio::awaitable<Result<Session>> ApiClient::refresh() {
  co_return co_await refresh_tokens_(shared_, 0, /*force=*/true);
}

}  // namespace matrix
