#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace matrix::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive header lookup; returns the first match.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // Total time limit for this request; unset means the client's default.
  std::optional<std::chrono::milliseconds> timeout;
  bool follow_redirects = true;
  // Overrides the client's user agent for this request when not empty.
  std::string user_agent;
};

struct Response {
  int status = 0;
  Headers headers;
  std::string body;
  // Numeric address of the peer that answered ("127.0.0.1", "::1").
  std::string peer_address;
  // The URL finally fetched, after redirects.
  std::string effective_url;

  std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
  bool is_success() const { return status >= 200 && status < 300; }
};

// Retry on 429 and transport failures. `max_attempts` 1 means no retry.
struct RetryPolicy {
  int max_attempts = 1;
  std::chrono::milliseconds initial_backoff{500};
  std::chrono::milliseconds max_backoff{30'000};

  static RetryPolicy none() { return {}; }
  static RetryPolicy standard() {
    RetryPolicy p;
    p.max_attempts = 5;
    return p;
  }
};

struct ClientConfig {
  std::string user_agent = "Morvane";
  std::chrono::milliseconds connect_timeout{10'000};
  // Default total time limit of a request.
  std::chrono::milliseconds request_timeout{60'000};
  // Explicit proxy ("http://host:port", "socks5h://..."); when unset the
  // HTTPS_PROXY, HTTP_PROXY and NO_PROXY variables (and lower-case forms) apply.
  // An empty string means a direct connection whatever the environment says.
  std::optional<std::string> proxy;
  // Hosts that bypass an explicit proxy (NO_PROXY syntax).
  std::string no_proxy;
  // When `proxy` is unset: the proxy variables to read in place of the
  // process environment (a copy taken earlier, before someone rewrote it).
  std::function<std::optional<std::string>(std::string_view name)> proxy_environment;
  bool verify_tls = true;
  // Extra CA bundle file, for private servers.
  std::string ca_file;
  // Larger (decompressed) bodies fail the request with a Parse error.
  std::size_t max_response_bytes = std::size_t{64} << 20;
};

}  // namespace matrix::http
