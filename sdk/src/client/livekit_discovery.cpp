#include "client/livekit_discovery.hpp"

#include <chrono>

#include <fmt/format.h>

#include "client/logging.hpp"
#include "client/server_info_rules.hpp"
#include "matrix/core/log.hpp"

namespace morvane_sdk_ffi::client {
namespace {

using namespace std::chrono_literals;

constexpr auto kDiscoveryTimeout = 10s;

bool is_livekit_type(const nlohmann::json& entry) {
  auto type = entry.find("type");
  if (type == entry.end() || !type->is_string()) return false;
  const auto& t = type->get_ref<const std::string&>();
  return t == "livekit" || (t.size() > 8 && t.compare(t.size() - 8, 8, ".livekit") == 0);
}

std::optional<std::string> first_livekit_url(const nlohmann::json& list) {
  if (!list.is_array()) return std::nullopt;
  for (const auto& entry : list) {
    if (!entry.is_object() || !is_livekit_type(entry)) continue;
    auto url = entry.find("livekit_service_url");
    if (url != entry.end() && url->is_string() && !url->get_ref<const std::string&>().empty())
      return url->get<std::string>();
  }
  return std::nullopt;
}

matrix::http::Request get_request(std::string url, const std::optional<std::string>& token) {
  matrix::http::Request request;
  request.url = std::move(url);
  request.timeout = kDiscoveryTimeout;
  if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
  return request;
}

// A transports endpoint: its LiveKit URL, none for 404 or no LiveKit entry,
// or the error.
asio::awaitable<matrix::Result<std::optional<std::string>>> ask_transports(
    std::shared_ptr<matrix::http::HttpClient> http, std::string url, std::optional<std::string> token,
    std::string what) {
  auto response = co_await http->send(get_request(std::move(url), token));
  if (!response.ok()) co_return std::move(response).error().with_context(what);
  std::optional<std::string> none;
  if (response->status == 404) co_return none;
  if (!response->is_success())
    co_return matrix::Error::internal(fmt::format("{} → {}", what, response->status));
  auto body = nlohmann::json::parse(response->body, nullptr, false);
  if (body.is_discarded()) co_return matrix::Error::internal("read /rtc/transports body");
  co_return body.is_object() ? livekit_url_from_transports(body) : none;
}

std::string server_name_of(const std::optional<std::string>& user_id) {
  if (!user_id) return {};
  const auto colon = user_id->find(':');
  return colon == std::string::npos ? std::string() : user_id->substr(colon + 1);
}

}  // namespace

std::optional<std::string> livekit_url_from_transports(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto list = answer.find("rtc_transports");
  return list == answer.end() ? std::nullopt : first_livekit_url(*list);
}

std::optional<std::string> livekit_url_from_well_known(const nlohmann::json& document) {
  if (!document.is_object()) return std::nullopt;
  auto list = document.find("org.matrix.msc4143.rtc_foci");
  return list == document.end() ? std::nullopt : first_livekit_url(*list);
}

asio::awaitable<matrix::Result<std::string>> fetch_livekit_service_url(std::shared_ptr<matrix::Client> client,
                                                                       std::shared_ptr<matrix::http::HttpClient> http) {
  auto log = matrix::log::get(kEngineLogTarget);
  const auto base = session::base_url_of(client->homeserver_url());
  const auto session = client->session();
  std::optional<std::string> token;
  if (session && !session->access_token.empty()) token = session->access_token;

  auto stable = co_await ask_transports(http, base + "/_matrix/client/v1/rtc/transports", token, "GET /rtc/transports");
  if (!stable.ok())
    log->warn("rtc: /rtc/transports discovery failed: {}", stable.error().full_text());
  else if (*stable)
    co_return std::move(**stable);

  const auto server_name = server_name_of(client->user_id());
  if (!server_name.empty()) {
    auto well_known = co_await http->send(get_request("https://" + server_name + "/.well-known/matrix/client", {}));
    if (well_known.ok() && well_known->is_success()) {
      auto url = livekit_url_from_well_known(nlohmann::json::parse(well_known->body, nullptr, false));
      if (url) co_return std::move(*url);
    }
  }

  if (token) {
    auto unstable = co_await ask_transports(http, base + "/_matrix/client/unstable/org.matrix.msc4143/rtc/transports",
                                            token, "GET unstable /rtc/transports");
    if (!unstable.ok())
      log->warn("rtc: unstable /rtc/transports probe failed: {}", unstable.error().full_text());
    else if (*unstable)
      co_return std::move(**unstable);
  }
  co_return matrix::Error::internal("no livekit transport found via /rtc/transports or /.well-known/matrix/client (rtc_foci)");
}

}  // namespace morvane_sdk_ffi::client
