#include "oauth/sdk_http_client.hpp"

#include <exception>

#include "net_proxy/net_proxy.hpp"
#include "oauth/user_agent.hpp"

namespace morvane_sdk_ffi::oauth {

matrix::http::ClientConfig sdk_http_config() {
  matrix::http::ClientConfig config;
  config.user_agent = build_user_agent();
  config.connect_timeout = std::chrono::seconds(10);
  config.request_timeout = std::chrono::seconds(60);
  return config;
}

std::shared_ptr<matrix::http::HttpClient> build_sdk_http_client(const asio::any_io_executor& executor) {
  try {
    return std::make_shared<matrix::http::HttpClient>(executor, net_proxy::apply(sdk_http_config()));
  } catch (const std::exception&) {
    return std::make_shared<matrix::http::HttpClient>(executor);
  }
}

}  // namespace morvane_sdk_ffi::oauth
