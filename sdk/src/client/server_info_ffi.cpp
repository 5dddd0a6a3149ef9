// The capability probe's entry points on the engine object, and the two
// sign-in-time questions about a homeserver.

#include <memory>
#include <stdexcept>
#include <string>

#include "client/client_ffi.hpp"
#include "client/logging.hpp"
#include "client/server_info_probe.hpp"
#include "matrix/core/log.hpp"
#include "oauth/client_builder.hpp"

namespace morvane_sdk_ffi::client {
namespace {

constexpr std::string_view kServerInfoLabel = "server-info";

void deliver_server_info(SendHandler& holder, std::uint64_t request_id, const morvane_ffi::ServerInfoFfi& info) {
  std::lock_guard lock(holder.mutex);
  if (!holder.bridge) throw std::logic_error("callback holder without a sink");
  holder.bridge->on_server_info_ready(request_id, info);
}

// The answer goes to the holder of the moment the probe was asked for,
// whatever the engine object holds by the time it is done.
asio::awaitable<void> answer_server_info(std::uint64_t request_id, std::shared_ptr<matrix::Client> client,
                                         std::shared_ptr<matrix::http::HttpClient> http,
                                         std::shared_ptr<ProbeCells> cells, InFlightCtx ctx) {
  auto guard = ctx.guard(kServerInfoLabel);
  auto info = co_await session::build_server_info(std::move(client), std::move(http), std::move(cells));
  if (ctx.handler()) deliver_server_info(*ctx.handler(), request_id, info);
}

}  // namespace

morvane_ffi::ServerInfoFfi ClientFfi::get_server_info() const {
  auto signed_in = client();
  if (!signed_in) return {};
  auto guard = in_flight_guard(kServerInfoLabel);
  // A plain wait: stopping the engine does not cut the probe short.
  auto info = runtime().block_on(session::build_server_info(std::move(signed_in), http_client(), probe_cells_));
  if (!info.ok()) {
    // Only when the runtime itself went away under the probe.
    matrix::log::get(kEngineLogTarget)->warn("server info probe ended early: {}", info.error().full_text());
    return {};
  }
  return std::move(*info);
}

void ClientFfi::get_server_info_async(std::uint64_t request_id) const {
  auto signed_in = client();
  auto ctx = in_flight_ctx();
  if (!signed_in) {
    if (ctx.handler()) deliver_server_info(*ctx.handler(), request_id, morvane_ffi::ServerInfoFfi{});
    return;
  }
  runtime().spawn(answer_server_info(request_id, std::move(signed_in), http_client(), probe_cells_, std::move(ctx)));
}

bool ClientFfi::homeserver_supports_oauth(std::string_view homeserver) const {
  auto answer = runtime().block_on(oauth::supports_oauth(std::string(homeserver)));
  return answer.ok() && *answer;
}

bool ClientFfi::homeserver_supports_registration(std::string_view homeserver) const {
  auto answer = runtime().block_on(oauth::supports_registration(std::string(homeserver)));
  return answer.ok() && *answer;
}

}  // namespace morvane_sdk_ffi::client
