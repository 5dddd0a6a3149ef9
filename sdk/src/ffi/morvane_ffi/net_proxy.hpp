#pragma once

#include <cstdint>
#include <string_view>

namespace morvane_ffi {

// The proxy every HTTP client of the engine uses from now on. `mode`: 0 the
// system's proxies (also any value above 2), 1 none, 2 `url` for all
// traffic. A manual URL that is not usable blocks all traffic rather than
// going direct. set_proxy is the start-up choice and also rewrites the
// process's proxy variables; set_proxy_live changes only the engine's
// choice. Both answer false for an unusable URL or an unknown mode.
bool set_proxy(std::uint8_t mode, std::string_view url) noexcept;
bool set_proxy_live(std::uint8_t mode, std::string_view url) noexcept;
// True when `url` (white space around it ignored) is an http or https URL
// with a host.
bool validate_proxy_url(std::string_view url) noexcept;

}  // namespace morvane_ffi
