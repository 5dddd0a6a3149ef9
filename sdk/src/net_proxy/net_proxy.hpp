#pragma once

// The user's proxy choice for the whole process, applied to every HTTP
// client the engine builds afterwards. Nothing here logs a proxy URL: it may
// carry credentials.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "matrix/http/http_types.hpp"

namespace morvane_sdk_ffi::net_proxy {

// The proxies of the environment as the process found them at start-up.
struct System {
  friend bool operator==(const System&, const System&) = default;
};
// No proxy at all, whatever the environment says.
struct Off {
  friend bool operator==(const Off&, const Off&) = default;
};
// Everything through one proxy (URL trimmed of surrounding white space).
struct Manual {
  std::string url;
  friend bool operator==(const Manual&, const Manual&) = default;
};
// A manual URL that was not usable: everything goes to a proxy that can
// never be reached, so nothing leaves directly.
struct FailClosed {
  friend bool operator==(const FailClosed&, const FailClosed&) = default;
};
using ProxyMode = std::variant<System, Off, Manual, FailClosed>;

inline constexpr const char* kPlaceholderProxy = "http://unreachable-proxy.invalid:9";

struct OriginalEnv {
  std::optional<std::string> https;
  std::optional<std::string> http;
  std::optional<std::string> no_proxy;
};

// The value of the first of the two variables that is set and not blank,
// untrimmed.
std::optional<std::string> first_set(const char* first, const char* second);

// True when the trimmed text is an http or https URL with a host.
bool validate_proxy_url(std::string_view url);

// Bridge value 0 system (also anything above 2), 1 off, 2 manual with `url`.
// At start-up a mode other than system also rewrites HTTPS_PROXY,
// HTTP_PROXY, https_proxy and http_proxy (after keeping what they held
// first). True when the value was 0 or 1, or 2 with a usable URL.
bool store(std::uint8_t mode, std::string_view url, bool startup);

ProxyMode current();

// `config` set up for the current mode, or for `mode`.
matrix::http::ClientConfig apply(matrix::http::ClientConfig config);
matrix::http::ClientConfig apply_mode(matrix::http::ClientConfig config, const ProxyMode& mode);
// Proxies per scheme from the variables kept at start-up.
matrix::http::ClientConfig system_from_original(matrix::http::ClientConfig config, const OriginalEnv& original);

}  // namespace morvane_sdk_ffi::net_proxy
