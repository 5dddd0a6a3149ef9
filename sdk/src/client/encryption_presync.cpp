#include "client/encryption_presync.hpp"

#include <thread>

#include <asio/this_coro.hpp>

#include "client/client_ffi.hpp"
#include "client/logging.hpp"
#include "matrix/core/log.hpp"
#include "matrix/runtime/time.hpp"

namespace morvane_sdk_ffi::client {

asio::awaitable<void> run_encryption_presync(std::shared_ptr<matrix::EncryptionSyncConnection> connection,
                                             std::shared_ptr<std::atomic<bool>> stop) {
  auto executor = co_await asio::this_coro::executor;
  while (!stop->load()) {
    auto stream = connection->sync(executor);
    for (;;) {
      auto item = co_await stream.receive();
      if (!item) break;
      if (!item->ok()) {
        matrix::log::get(kEngineLogTarget)->warn("encryption presync: {}", item->error().full_text());
        break;
      }
    }
    if (stop->load()) break;
    co_await matrix::sleep_for(kPresyncRetryPause);
  }
}

void ClientFfi::start_encryption_sync() {
  auto c = client();
  auto handler = handler_slot();
  if (!c || !handler) return;
  {
    std::lock_guard lock(presync_mutex_);
    if (encryption_presync_) return;
  }
  register_verification_request_handler(c, handler);

  auto connection = matrix::EncryptionSyncConnection::create(c);
  if (!connection) {
    matrix::log::get(kEngineLogTarget)->warn("encryption presync: build failed: {}", "no connection");
    return;
  }
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto task = runtime().spawn(run_encryption_presync(connection, stop));
  std::lock_guard lock(presync_mutex_);
  encryption_presync_ = EncryptionPresync{std::move(connection), std::move(stop), std::move(task)};
}

void ClientFfi::stop_encryption_sync() {
  std::optional<EncryptionPresync> presync;
  {
    std::lock_guard lock(presync_mutex_);
    presync = std::exchange(encryption_presync_, std::nullopt);
  }
  if (!presync) return;
  presync->stop->store(true);
  auto stopped = presync->connection->stop_sync();
  if (!stopped.ok()) {
    matrix::log::get(kEngineLogTarget)->warn("encryption presync: stop failed: {}", stopped.error().full_text());
  }
  // The task only notices the stop between its steps; wait for it, bounded.
  const auto deadline = std::chrono::steady_clock::now() + kPresyncStopLimit;
  while (!presync->task.is_finished() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!presync->task.is_finished()) {
    matrix::log::get(kEngineLogTarget)->warn("encryption presync: did not stop within 10s; aborting");
    presync->task.abort();
  }
}

bool ClientFfi::encryption_presync_running() const {
  std::lock_guard lock(presync_mutex_);
  return encryption_presync_.has_value();
}

}  // namespace morvane_sdk_ffi::client
