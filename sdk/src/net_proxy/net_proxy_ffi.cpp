#include "client/ffi_fault.hpp"
#include "morvane_ffi/net_proxy.hpp"
#include "net_proxy/net_proxy.hpp"

namespace morvane_ffi {

using morvane_sdk_ffi::client::guard_ffi;

bool set_proxy(std::uint8_t mode, std::string_view url) noexcept {
  return guard_ffi("set_proxy", [&] { return morvane_sdk_ffi::net_proxy::store(mode, url, /*startup=*/true); });
}

bool set_proxy_live(std::uint8_t mode, std::string_view url) noexcept {
  return guard_ffi("set_proxy_live", [&] { return morvane_sdk_ffi::net_proxy::store(mode, url, /*startup=*/false); });
}

bool validate_proxy_url(std::string_view url) noexcept {
  return guard_ffi("validate_proxy_url", [&] { return morvane_sdk_ffi::net_proxy::validate_proxy_url(url); });
}

}  // namespace morvane_ffi
