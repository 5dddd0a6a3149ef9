#include "matrix/sync/encryption_sync_connection.hpp"

#include "matrix/client/client.hpp"
#include "matrix/core/log.hpp"
#include "matrix/runtime/time.hpp"
#include "matrix/sync/sync_encryption.hpp"
#include "matrix/sync/sync_processing.hpp"

namespace matrix {

std::shared_ptr<EncryptionSyncConnection> EncryptionSyncConnection::create(std::shared_ptr<Client> client) {
  return std::shared_ptr<EncryptionSyncConnection>(new EncryptionSyncConnection(std::move(client)));
}

EncryptionSyncConnection::EncryptionSyncConnection(std::shared_ptr<Client> client)
    : client_(std::move(client)), sync_(client_->api(), kConnId) {
  SlidingSyncExtensionsConfig extensions;
  extensions.to_device = ToDeviceExtensionConfig{};
  extensions.e2ee = E2eeExtensionConfig{};
  sync_.set_extensions(std::move(extensions));
  sync_.set_to_device_since(client_->base().to_device_since());
}

asio::awaitable<Result<SlidingSyncUpdate>> EncryptionSyncConnection::sync_once() {
  auto update = co_await sync_.sync_once();
  if (!update.ok()) co_return update;
  auto encryption = client_->sync_encryption();
  // No suspension between the answer and its processing: an abort cannot
  // fall between them and lose to-device events the next request acknowledges.
  process_sync_update(client_->base(), encryption.get(), *update, client_->user_id().value_or(""));
  if (encryption) {
    Status sent = co_await encryption->process_outgoing_requests();
    if (!sent.ok()) log::get(log::kTarget)->warn("encryption requests failed: {}", sent.error().describe());
  }
  co_return update;
}

asio::awaitable<void> EncryptionSyncConnection::loop_(std::shared_ptr<EncryptionSyncConnection> self,
                                                      Channel<Status> out, CancelToken stop) {
  struct CloseOnExit {
    Channel<Status>& channel;
    ~CloseOnExit() { channel.close(); }
  } closer{out};
  while (!stop.is_cancelled()) {
    auto round = co_await with_cancel(stop, self->sync_once());
    if (stop.is_cancelled()) break;
    if (!round.ok()) {
      out.send(std::move(round).error());
      break;
    }
    if (!out.send(Status{})) break;
  }
}

Channel<Status> EncryptionSyncConnection::sync(asio::any_io_executor executor) {
  Channel<Status> out;
  std::lock_guard lock(mutex_);
  if (job_.valid() && !job_.is_finished()) {
    out.close();
    return out;
  }
  stop_ = CancelToken{};
  job_ = spawn(executor, loop_(shared_from_this(), out, stop_));
  return out;
}

Status EncryptionSyncConnection::stop_sync() {
  std::lock_guard lock(mutex_);
  stop_.cancel();
  return {};
}

}  // namespace matrix
