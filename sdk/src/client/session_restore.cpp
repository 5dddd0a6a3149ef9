// Session restore and the small session accessors of the engine object.

#include <utility>

#include "client/client_ffi.hpp"
#include "client/data_dir.hpp"
#include "client/op_result.hpp"
#include "client/logging.hpp"
#include "client/session_envelope.hpp"
#include "matrix/core/log.hpp"
#include "morvane_ffi/persist_session.hpp"
#include "oauth/client_builder.hpp"

namespace morvane_sdk_ffi::client {

namespace {

matrix::Session library_session(const session::SessionEnvelope& envelope) {
  matrix::Session s;
  std::visit(
      [&s](const auto& f) {
        s.user_id = f.user_id;
        s.device_id = f.device_id;
        s.access_token = f.access_token;
        s.refresh_token = f.refresh_token;
      },
      envelope.fields);
  if (const auto* oauth = std::get_if<session::OAuthFields>(&envelope.fields)) s.oauth_client_id = oauth->client_id;
  return s;
}

// Runs on the thread that refreshed the tokens: the application queues the
// new envelope for its session store, whether or not a handler is attached.
void save_session(const std::weak_ptr<matrix::ApiClient>& weak) {
  auto api = weak.lock();
  if (!api) return;
  auto envelope = session::SessionEnvelope::snapshot(*api);
  if (!envelope) return;
  auto json = envelope->to_json();
  if (!json.ok()) {
    matrix::log::get(kEngineLogTarget)->warn("refreshed session not saved: it could not be serialised");
    return;
  }
  auto session = api->session();
  morvane_ffi::persist_session(session ? session->user_id : std::string(), *json);
}

asio::awaitable<matrix::Result<std::shared_ptr<matrix::Client>>> restore(session::SessionEnvelope envelope,
                                                                        std::filesystem::path folder,
                                                                        std::optional<oauth::StoreKey> key) {
  const bool native = std::holds_alternative<session::NativeFields>(envelope.fields);
  auto built = co_await oauth::build_configured_client(session::server_of(envelope), std::move(folder), key);
  if (!built.ok()) co_return std::move(built).error();
  auto client = std::move(*built);
  auto installed = client->restore_session(library_session(envelope));
  if (!installed.ok())
    co_return std::move(installed).error().with_context(native ? "restore native (m.login.password) session"
                                                               : "restore oauth session");
  std::weak_ptr<matrix::ApiClient> weak = client->api_ptr();
  // A saver that is already there stays; there is nothing to add then.
  client->set_session_saver([weak](const matrix::Session&) { save_session(weak); });
  co_return client;
}

}  // namespace

void ClientFfi::set_data_dir(std::string_view path) {
  if (path.empty()) return;
  std::filesystem::path dir{std::string(path)};
  create_private_dirs(dir);
  std::lock_guard lock(state_mutex_);
  data_dir_ = std::move(dir);
}

morvane_ffi::OpResult ClientFfi::restore_session(std::string_view envelope_json) {
  auto envelope = session::SessionEnvelope::parse(envelope_json);
  if (!envelope.ok()) return err("parse session JSON: " + envelope.error().message);
  const auto folder = data_dir();
  create_private_dirs(folder);
  auto restored = runtime_->block_on(restore(std::move(*envelope), folder, store_key()));
  if (!restored.ok()) return err(restored.error().full_text());
  install_client(std::move(*restored));
  return ok();
}

}  // namespace morvane_sdk_ffi::client
