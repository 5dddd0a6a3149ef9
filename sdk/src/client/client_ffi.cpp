#include "client/client_ffi.hpp"

#include <algorithm>

#include "client/close_stores.hpp"
#include "client/data_dir.hpp"
#include "client/logging.hpp"
#include "client/session_envelope.hpp"
#include "matrix/core/log.hpp"
#include "oauth/sdk_http_client.hpp"

namespace morvane_sdk_ffi::client {

ClientFfi::ClientFfi(std::string_view log_level, std::string_view log_filter) {
  setup_logging(log_level, log_filter);
  store_root_ = default_store_root();
  data_dir_ = store_root_;
  runtime_ = std::make_unique<matrix::Runtime>(kRuntimeThreads, kRuntimeStackBytes);
  http_client_ = oauth::build_sdk_http_client(runtime_->executor());
}

ClientFfi::~ClientFfi() {
  // Sync stop: hand out the session once more, then detach the callback
  // object and wake everything that watches the stop signal with it closed.
  request_stop();
  // The sync's jobs, handlers and service end before anything they use.
  stop_sync();
  // Background work that holds the client lets go of it before the stores close.
  stop_encryption_sync();
  if (auto poll = take_presence_poll_task()) poll->abort();
  // A call teardown still running gets a bounded wait, then runs on alone.
  call_cells_->pending_teardown.finish(rtc_ffi::kTeardownWait);
  rtc::drop_own_sink(*call_cells_);
  std::shared_ptr<SendHandler> handler;
  std::optional<matrix::Watch<bool>> signal;
  std::shared_ptr<matrix::Client> client;
  {
    std::lock_guard lock(state_mutex_);
    handler = std::move(handler_slot_);
    signal = std::move(shutdown_signal_);
    shutdown_signal_.reset();
    client = std::move(client_);
  }
  if (signal) signal->close();
  // Transfers in flight (a long-polling sync among them) end now rather than
  // at their time limit.
  http_client_->shutdown();
  if (client) client->http()->shutdown();
  session::close_stores_and_drop(std::move(client));
  handler.reset();
  // The remaining members go in reverse declaration order, the runtime last.
}

void ClientFfi::set_store_key(morvane_ffi::ByteView key) {
  oauth::StoreKey k{};
  if (key.size() != k.size()) return;
  std::copy(key.begin(), key.end(), k.begin());
  std::lock_guard lock(state_mutex_);
  store_key_slot_ = k;
}

std::optional<oauth::StoreKey> ClientFfi::store_key() const {
  std::lock_guard lock(state_mutex_);
  return store_key_slot_;
}

void ClientFfi::attach_event_handler(std::unique_ptr<morvane_ffi::EventHandlerBridge> handler) {
  std::shared_ptr<SendHandler> previous;
  {
    std::lock_guard lock(state_mutex_);
    if (!client_) return;  // `handler` is destroyed on return
    previous = std::exchange(handler_slot_, std::make_shared<SendHandler>(std::move(handler)));
  }
  // Tasks that took the previous holder keep delivering into it until they end.
}

void ClientFfi::request_stop() const {
  if (stop_requested_.exchange(true)) return;
  std::shared_ptr<matrix::Client> client;
  std::shared_ptr<SendHandler> handler;
  std::optional<matrix::Watch<bool>> signal;
  {
    std::lock_guard lock(state_mutex_);
    client = client_;
    handler = handler_slot_;
    signal = shutdown_signal_;
  }
  if (client && handler) {
    if (auto envelope = session::SessionEnvelope::snapshot(client->api())) {
      auto json = envelope->to_json();
      if (json.ok()) deliver_session_(*handler, *json);
    }
  }
  if (signal) signal->set(true);
}

void ClientFfi::deliver_session_(SendHandler& handler, const std::string& session_json) const {
  std::lock_guard lock(handler.mutex);
  if (handler.bridge) handler.bridge->on_session_refreshed(session_json);
}

std::string ClientFfi::user_id() const {
  auto c = client();
  if (!c) return {};
  auto session = c->session();
  return session ? session->user_id : std::string();
}

std::string ClientFfi::export_session() const {
  auto c = client();
  if (!c) return {};
  auto envelope = session::SessionEnvelope::snapshot(c->api());
  if (!envelope) return {};
  auto json = envelope->to_json();
  return json.ok() ? std::move(json).value() : std::string();
}

void ClientFfi::set_show_unhandled_events(bool show) const {
  if (show_unhandled_events_->exchange(show) != show) visibility_generation_.fetch_add(1);
}

timeline_convert::VisibilityFlags ClientFfi::visibility_flags() const {
  return {show_membership_events_, show_redacted_events_, show_unhandled_events_, show_state_events_};
}

std::filesystem::path ClientFfi::data_dir() const {
  std::lock_guard lock(state_mutex_);
  return data_dir_;
}

std::string ClientFfi::device_id() const {
  auto c = client();
  if (!c) return {};
  auto session = c->session();
  return session ? session->device_id : std::string();
}

std::shared_ptr<matrix::Client> ClientFfi::client() const {
  std::lock_guard lock(state_mutex_);
  return client_;
}

void ClientFfi::install_client(std::shared_ptr<matrix::Client> client) {
  std::shared_ptr<matrix::Client> previous;
  std::lock_guard lock(state_mutex_);
  previous = std::exchange(client_, std::move(client));
}

std::shared_ptr<matrix::Client> ClientFfi::take_client() {
  std::lock_guard lock(state_mutex_);
  return std::exchange(client_, nullptr);
}

matrix::Watch<bool>::Receiver ClientFfi::open_shutdown_signal() {
  std::optional<matrix::Watch<bool>> previous;
  matrix::Watch<bool> signal(false);
  {
    std::lock_guard lock(state_mutex_);
    previous = std::exchange(shutdown_signal_, signal);
  }
  if (previous) previous->close();
  return signal.subscribe();
}

}  // namespace morvane_sdk_ffi::client
