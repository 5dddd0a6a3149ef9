#include "client/server_info_probe.hpp"

#include <chrono>
#include <tuple>

#include <asio/experimental/awaitable_operators.hpp>

#include "client/livekit_discovery.hpp"
#include "client/logging.hpp"
#include "client/server_info_rules.hpp"
#include "matrix/core/log.hpp"

namespace morvane_sdk_ffi::client::session {
namespace {

using namespace std::chrono_literals;

constexpr auto kLenientTimeout = 10s;

matrix::http::Request bearer_get(std::string url, const std::optional<std::string>& token) {
  matrix::http::Request request;
  request.url = std::move(url);
  // The HTTP client never logs request headers, so the token stays out of logs.
  if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
  return request;
}

// Only a success counts: an error status with an error object as its body
// must not read as "every capability enabled".
asio::awaitable<nlohmann::json> fetch_capabilities(std::shared_ptr<matrix::http::HttpClient> http, std::string url,
                                                   std::string token) {
  auto response = co_await http->send(bearer_get(std::move(url), token));
  nlohmann::json caps;
  if (response.ok() && response->is_success()) {
    caps = nlohmann::json::parse(response->body, nullptr, false);
    if (caps.is_discarded()) caps = nullptr;
  }
  co_return caps;
}

asio::awaitable<std::optional<matrix::Versions>> fetch_versions(std::shared_ptr<matrix::Client> client) {
  // Asked afresh every time so that a server upgrade shows at the next probe.
  client->api().reset_cached_versions();
  auto versions = co_await client->api().versions();
  std::optional<matrix::Versions> out;
  if (versions.ok())
    out = std::move(*versions);
  else
    matrix::log::get(kEngineLogTarget)->warn("failed to fetch supported versions: {}", versions.error().full_text());
  co_return out;
}

asio::awaitable<nlohmann::json> fetch_media_config(std::shared_ptr<matrix::http::HttpClient> http, std::string base,
                                                   std::string token) {
  auto config = co_await get_json_lenient(http, base + "/_matrix/client/v1/media/config", token);
  if (config.is_object()) co_return config;
  co_return co_await get_json_lenient(http, base + "/_matrix/media/v3/config", token);
}

asio::awaitable<bool> find_call_service(std::shared_ptr<matrix::Client> client,
                                        std::shared_ptr<matrix::http::HttpClient> http) {
  auto url = co_await fetch_livekit_service_url(std::move(client), std::move(http));
  co_return url.ok();
}

void write_cells(ProbeCells& cells, const ProbeCellValues& values) {
  cells.set_profile_path_prefix(values.profile_path_prefix);
  cells.set_invite_reasons_supported(values.invite_reasons_supported);
  cells.set_mutual_rooms_mode(values.mutual_rooms_mode);
  cells.set_server_url_previews(values.server_url_previews);
}

}  // namespace

asio::awaitable<nlohmann::json> get_json_lenient(std::shared_ptr<matrix::http::HttpClient> http, std::string url,
                                                 std::optional<std::string> token) {
  auto request = bearer_get(std::move(url), token);
  request.timeout = kLenientTimeout;
  auto response = co_await http->send(std::move(request));
  nlohmann::json out;
  if (response.ok() && response->is_success()) {
    out = nlohmann::json::parse(response->body, nullptr, false);
    if (out.is_discarded()) out = nullptr;
  }
  co_return out;
}

asio::awaitable<morvane_ffi::ServerInfoFfi> build_server_info(std::shared_ptr<matrix::Client> client,
                                                              std::shared_ptr<matrix::http::HttpClient> http,
                                                              std::shared_ptr<ProbeCells> cells) {
  using namespace asio::experimental::awaitable_operators;

  ProbeAnswers answers;
  answers.base_url = base_url_of(client->homeserver_url());
  const auto session = client->session();
  const std::string token = session ? session->access_token : std::string();
  const std::string& base = answers.base_url;

  // All five at once: the probe takes as long as the slowest answer.
  auto caps = fetch_capabilities(http, base + "/_matrix/client/v3/capabilities", token);
  auto versions = fetch_versions(client);
  auto federation = get_json_lenient(http, base + "/_matrix/federation/v1/version", std::nullopt);
  auto media = fetch_media_config(http, base, token);
  auto login = get_json_lenient(http, base + "/_matrix/client/v3/login", std::nullopt);
  auto all = std::move(caps) && std::move(versions) && std::move(federation) && std::move(media) && std::move(login);
  auto results = co_await std::move(all);

  answers.caps = std::move(std::get<0>(results));
  answers.versions = std::move(std::get<1>(results));
  answers.federation = std::move(std::get<2>(results));
  answers.media_config = std::move(std::get<3>(results));
  answers.login = std::move(std::get<4>(results));
  answers.calls_available = co_await find_call_service(client, http);

  auto info = derive_server_info(answers);
  // A probe that could not read the versions knows nothing new about the
  // features; the previous values stay.
  if (answers.versions) write_cells(*cells, probe_cell_values(answers, info));
  co_return info;
}

}  // namespace morvane_sdk_ffi::client::session
