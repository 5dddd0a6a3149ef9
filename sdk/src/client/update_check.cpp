#include "client/update_check.hpp"

#include <chrono>
#include <limits>

#include <nlohmann/json.hpp>

#include "client/client_ffi.hpp"

namespace morvane_sdk_ffi::client {
namespace update {
namespace {

constexpr std::chrono::milliseconds kCheckTimeLimit{10'000};

std::uint64_t parse_field(std::string_view field) {
  if (field.empty()) return 0;
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : field) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

matrix::http::Request check_request(std::string url, const std::string& current_version) {
  matrix::http::Request request;
  request.method = "GET";
  request.url = std::move(url);
  request.user_agent = "Morvane/" + current_version;
  request.timeout = kCheckTimeLimit;
  // The answer is read where it was asked, and nowhere else.
  request.follow_redirects = false;
  return request;
}

// The JSON body of a 2xx answer; none on any failure.
asio::awaitable<std::optional<nlohmann::json>> fetch_json(std::shared_ptr<matrix::http::HttpClient> http,
                                                         matrix::http::Request request) {
  auto answer = co_await http->send(std::move(request));
  std::optional<nlohmann::json> body;
  if (answer.ok() && answer->is_success()) {
    auto parsed = nlohmann::json::parse(answer->body, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_discarded()) body = std::move(parsed);
  }
  co_return body;
}

const std::string* string_member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// The application opens this page in a browser: only a secure web address
// from the answer is passed on.
bool is_web_page(std::string_view url) { return url.starts_with("https://") && url.size() > 8; }

}  // namespace

SemVer parse_semver(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  SemVer out;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    out.is_release = false;
    text = text.substr(0, dash);
  }
  const auto first = text.find('.');
  out.major = parse_field(text.substr(0, first));
  if (first == std::string_view::npos) return out;
  text.remove_prefix(first + 1);
  const auto second = text.find('.');
  out.minor = parse_field(text.substr(0, second));
  if (second == std::string_view::npos) return out;
  out.patch = parse_field(text.substr(second + 1));
  return out;
}

std::string_view strip_pkgrel(std::string_view text) {
  const auto dash = text.rfind('-');
  return dash == std::string_view::npos ? text : text.substr(0, dash);
}

bool is_newer(std::string_view candidate, std::string_view current) {
  return parse_semver(candidate) > parse_semver(current);
}

asio::awaitable<std::optional<NewerVersion>> check_github_release(std::shared_ptr<matrix::http::HttpClient> http,
                                                                  std::string api_base, std::string repository,
                                                                  std::string current_version) {
  auto request = check_request(api_base + "/repos/" + repository + "/releases/latest", current_version);
  request.headers.emplace_back("Accept", "application/vnd.github.v3+json");
  const auto body = co_await fetch_json(std::move(http), std::move(request));
  std::optional<NewerVersion> newer;
  const std::string* tag = body ? string_member(*body, "tag_name") : nullptr;
  const std::string* page = body ? string_member(*body, "html_url") : nullptr;
  if (tag && page && is_web_page(*page)) {
    std::string_view version = *tag;
    if (version.starts_with('v')) version.remove_prefix(1);
    if (is_newer(version, current_version)) newer = NewerVersion{std::string(version), *page};
  }
  co_return newer;
}

asio::awaitable<std::optional<NewerVersion>> check_aur_package(std::shared_ptr<matrix::http::HttpClient> http,
                                                               std::string aur_base, std::string package,
                                                               std::string current_version) {
  auto request = check_request(aur_base + "/rpc/v5/info?arg[]=" + package, current_version);
  const auto body = co_await fetch_json(std::move(http), std::move(request));
  std::optional<NewerVersion> newer;
  const nlohmann::json* first = nullptr;
  if (body && body->is_object()) {
    auto results = body->find("results");
    if (results != body->end() && results->is_array() && !results->empty()) first = &results->front();
  }
  const std::string* published = first ? string_member(*first, "Version") : nullptr;
  if (published) {
    const auto version = strip_pkgrel(*published);
    if (is_newer(version, current_version)) newer = NewerVersion{std::string(version), aur_base + "/packages/" + package};
  }
  co_return newer;
}

}  // namespace update

namespace {

morvane_ffi::UpdateResultFfi update_result(matrix::Result<std::optional<update::NewerVersion>> found) {
  if (!found.ok() || !*found) return {};
  return {true, std::move((*found)->first), std::move((*found)->second)};
}

}  // namespace

morvane_ffi::UpdateResultFfi ClientFfi::check_for_update(std::string_view repository,
                                                         std::string_view running_version) const {
  const auto sources = account_state_->update_sources();
  return update_result(runtime().block_on(update::check_github_release(
      http_client(), sources.releases_api, std::string(repository), std::string(running_version))));
}

morvane_ffi::UpdateResultFfi ClientFfi::check_for_aur_update(std::string_view package_name,
                                                             std::string_view running_version) const {
  const auto sources = account_state_->update_sources();
  return update_result(runtime().block_on(
      update::check_aur_package(http_client(), sources.aur, std::string(package_name), std::string(running_version))));
}

}  // namespace morvane_sdk_ffi::client
