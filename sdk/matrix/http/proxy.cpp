#include "matrix/http/proxy.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>

#include "matrix/http/url_parts.hpp"

namespace matrix::http {
namespace {

constexpr const char* kProxyVariables[] = {
    "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY",
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The first of the variables that is set and not empty.
std::optional<std::string> first_set(const EnvLookup& env, std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    auto v = env(name);
    if (v && !trim(*v).empty()) return std::string(trim(*v));
  }
  return std::nullopt;
}

struct NoProxyEntry {
  std::string host;
  std::optional<int> port;
};

std::optional<NoProxyEntry> parse_entry(std::string_view entry) {
  NoProxyEntry out;
  std::string_view host = entry, port_text;
  if (entry.starts_with('[')) {
    auto close = entry.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = entry.substr(1, close - 1);
    if (entry.size() > close + 1) {
      if (entry[close + 1] != ':') return std::nullopt;
      port_text = entry.substr(close + 2);
    }
  } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
    auto colon = entry.find(':');
    host = entry.substr(0, colon);
    port_text = entry.substr(colon + 1);
  }
  if (!port_text.empty()) {
    int port = 0;
    auto [ptr, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc{} || ptr != port_text.data() + port_text.size()) return std::nullopt;
    out.port = port;
  }
  // "*.example.org" and ".example.org" mean the same as "example.org".
  if (host.starts_with("*.")) host.remove_prefix(2);
  while (host.starts_with('.')) host.remove_prefix(1);
  while (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return std::nullopt;
  out.host = lower(host);
  return out;
}

// Addresses match only exactly: "0.0.1" must not cover 10.0.0.1.
bool is_ip_literal(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;
  return std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

EnvLookup snapshot_proxy_environment() {
  auto values = std::make_shared<std::map<std::string, std::string, std::less<>>>();
  for (const char* name : kProxyVariables)
    if (const char* v = std::getenv(name)) values->emplace(name, v);
  return [values](std::string_view name) -> std::optional<std::string> {
    auto it = values->find(name);
    if (it == values->end()) return std::nullopt;
    return it->second;
  };
}

std::string no_proxy_from_environment(const EnvLookup& env) {
  return first_set(env, {"no_proxy", "NO_PROXY"}).value_or("");
}

bool no_proxy_matches(std::string_view no_proxy, std::string_view url) {
  auto parts = parse_url(url);
  if (!parts) return false;
  std::string host = parts->host;
  while (host.ends_with('.')) host.pop_back();
  while (!no_proxy.empty()) {
    auto comma = no_proxy.find(',');
    auto raw = trim(no_proxy.substr(0, comma));
    no_proxy = comma == std::string_view::npos ? std::string_view{} : no_proxy.substr(comma + 1);
    if (raw == "*") return true;
    auto entry = parse_entry(raw);
    if (!entry) continue;
    if (entry->port && *entry->port != parts->port) continue;
    if (host == entry->host) return true;
    if (!is_ip_literal(host) && host.size() > entry->host.size() && host.ends_with(entry->host) &&
        host[host.size() - entry->host.size() - 1] == '.')
      return true;
  }
  return false;
}

std::optional<std::string> proxy_from_environment(std::string_view url, const EnvLookup& env) {
  auto parts = parse_url(url);
  if (!parts) return std::nullopt;
  if (no_proxy_matches(no_proxy_from_environment(env), url)) return std::nullopt;
  if (parts->scheme == "https") return first_set(env, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  if (parts->scheme == "http") return first_set(env, {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"});
  return std::nullopt;
}

}  // namespace matrix::http
