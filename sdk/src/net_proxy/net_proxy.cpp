#include "net_proxy/net_proxy.hpp"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "matrix/http/url_parts.hpp"
#include "morvane_ffi/values.hpp"

namespace morvane_sdk_ffi::net_proxy {

namespace {

std::shared_mutex g_proxy_lock;
ProxyMode g_proxy = System{};
std::shared_mutex g_original_lock;
std::optional<OriginalEnv> g_original;

constexpr const char* kRewritten[] = {"HTTPS_PROXY", "HTTP_PROXY", "https_proxy", "http_proxy"};

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(first, last - first + 1);
}

void rewrite_environment(const ProxyMode& mode) {
  for (const char* name : kRewritten) {
    if (std::holds_alternative<Off>(mode)) {
      ::unsetenv(name);
    } else if (const auto* manual = std::get_if<Manual>(&mode)) {
      // A URL the environment cannot hold (an embedded NUL) is blocked too.
      const bool holdable = manual->url.find('\0') == std::string::npos;
      ::setenv(name, holdable ? manual->url.c_str() : kPlaceholderProxy, 1);
    } else if (std::holds_alternative<FailClosed>(mode)) {
      ::setenv(name, kPlaceholderProxy, 1);
    }
  }
}

matrix::http::ClientConfig single_proxy(matrix::http::ClientConfig config, std::string url) {
  config.proxy = std::move(url);
  config.no_proxy.clear();
  config.proxy_environment = nullptr;
  return config;
}

}  // namespace

std::optional<std::string> first_set(const char* first, const char* second) {
  for (const char* name : {first, second}) {
    const char* value = std::getenv(name);
    if (value == nullptr || !morvane_ffi::is_valid_utf8(value)) continue;
    if (trim(value).empty()) continue;
    return std::string(value);
  }
  return std::nullopt;
}

bool validate_proxy_url(std::string_view url) {
  const auto text = trim(url);
  if (text.find("://") == std::string_view::npos) return false;
  auto parts = matrix::http::parse_url(text);
  if (!parts) return false;
  if (parts->scheme != "http" && parts->scheme != "https") return false;
  return !parts->host.empty();
}

bool store(std::uint8_t value, std::string_view url, bool startup) {
  ProxyMode mode = System{};
  bool accepted = true;
  switch (value) {
    case 0: mode = System{}; break;
    case 1: mode = Off{}; break;
    case 2:
      if (validate_proxy_url(url)) {
        mode = Manual{std::string(trim(url))};
      } else {
        mode = FailClosed{};
        accepted = false;
      }
      break;
    default: accepted = false; break;
  }
  if (startup && !std::holds_alternative<System>(mode)) {
    {
      std::unique_lock lock(g_original_lock);
      if (!g_original)
        g_original = OriginalEnv{first_set("HTTPS_PROXY", "https_proxy"), first_set("HTTP_PROXY", "http_proxy"),
                                 first_set("NO_PROXY", "no_proxy")};
    }
    rewrite_environment(mode);
  }
  std::unique_lock lock(g_proxy_lock);
  g_proxy = std::move(mode);
  return accepted;
}

ProxyMode current() {
  std::shared_lock lock(g_proxy_lock);
  return g_proxy;
}

matrix::http::ClientConfig apply(matrix::http::ClientConfig config) { return apply_mode(std::move(config), current()); }

matrix::http::ClientConfig apply_mode(matrix::http::ClientConfig config, const ProxyMode& mode) {
  if (std::holds_alternative<System>(mode)) {
    std::optional<OriginalEnv> original;
    {
      std::shared_lock lock(g_original_lock);
      original = g_original;
    }
    // Nothing rewritten yet: the client reads the environment itself.
    if (!original) return config;
    return system_from_original(std::move(config), *original);
  }
  if (std::holds_alternative<Off>(mode)) return single_proxy(std::move(config), "");
  if (const auto* manual = std::get_if<Manual>(&mode)) {
    if (!validate_proxy_url(manual->url)) return single_proxy(std::move(config), kPlaceholderProxy);
    return single_proxy(std::move(config), manual->url);
  }
  return single_proxy(std::move(config), kPlaceholderProxy);
}

matrix::http::ClientConfig system_from_original(matrix::http::ClientConfig config, const OriginalEnv& original) {
  config.proxy.reset();
  config.no_proxy.clear();
  // Only the kept values: the environment may hold the start-up rewrite now.
  config.proxy_environment = [original](std::string_view name) -> std::optional<std::string> {
    if (name == "https_proxy") return original.https;
    if (name == "http_proxy") return original.http;
    if (name == "no_proxy") return original.no_proxy;
    return std::nullopt;
  };
  return config;
}

}  // namespace morvane_sdk_ffi::net_proxy
