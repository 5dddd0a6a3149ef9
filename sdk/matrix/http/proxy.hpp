#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace matrix::http {

// Reads one environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The proxy variables of the process environment as they are now. Clients take
// this copy once so later setenv() calls elsewhere cannot race their requests.
EnvLookup snapshot_proxy_environment();

// The NO_PROXY list of the environment (lower-case name first), "" when unset.
std::string no_proxy_from_environment(const EnvLookup& env);

// Whether `url`'s host is exempt from proxying under a NO_PROXY style list:
// comma separated; "*" matches everything; "example.org" and ".example.org"
// both match example.org and its subdomains; "host:port" only that port.
bool no_proxy_matches(std::string_view no_proxy, std::string_view url);

// The proxy to use for `url` per https_proxy / http_proxy / all_proxy (lower
// case first, then upper case) and NO_PROXY; nullopt means connect directly.
// Unlike libcurl this honours upper-case HTTP_PROXY too.
std::optional<std::string> proxy_from_environment(std::string_view url, const EnvLookup& env);

}  // namespace matrix::http
