#include <variant>

#include "client/session_envelope.hpp"
#include "client/sync_watchers.hpp"

namespace morvane_sdk_ffi::client::sync {

namespace {

// The then current session, for the application to store; nothing when
// there is none or it cannot be written.
void report_session(SendHandler& handler, const matrix::Client& client) {
  auto envelope = session::SessionEnvelope::snapshot(client.api());
  if (!envelope) return;
  auto json = envelope->to_json();
  if (!json.ok()) return;
  std::lock_guard lock(handler.mutex);
  if (handler.bridge) handler.bridge->on_session_refreshed(*json);
}

}  // namespace

asio::awaitable<void> watch_session_changes(std::shared_ptr<SendHandler> handler,
                                            std::shared_ptr<matrix::Client> client, matrix::Watch<bool> stop_sender) {
  auto changes = client->api().subscribe_session_changes();
  for (;;) {
    auto item = co_await changes.receive();
    if (!item) break;  // the client is gone
    const auto* change = std::get_if<matrix::SessionChange>(&*item);
    // A lag may have hidden a refresh: the current session is sent either way.
    if (change == nullptr || change->kind == matrix::SessionChange::Kind::TokensRefreshed) {
      report_session(*handler, *client);
      continue;
    }
    // Every other sync job ends with this.
    stop_sender.set(true);
    {
      std::lock_guard lock(handler->mutex);
      if (handler->bridge) handler->bridge->on_error(kSyncAuthErrorCode, kSyncAuthErrorMessage, change->soft_logout);
    }
    break;
  }
}

}  // namespace morvane_sdk_ffi::client::sync
