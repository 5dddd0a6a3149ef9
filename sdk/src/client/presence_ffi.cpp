#include "client/client_ffi.hpp"
#include "client/presence_poll.hpp"

namespace morvane_sdk_ffi::client {

void ClientFfi::poll_presence_now() const {
  if (!presence_polling_enabled_->load()) return;
  auto c = client();
  auto handler = handler_slot();
  if (!c || !handler) return;
  auto task = runtime().spawn(
      sync::poll_presence_once(std::move(c), std::move(handler), dm_counterparts_, presence_forbidden_, app_cache_db_));
  std::optional<matrix::JoinHandle<void>> previous;
  {
    std::lock_guard lock(presence_poll_task_->mutex);
    previous = std::exchange(presence_poll_task_->task, std::move(task));
  }
  // One extra pass at a time: the newer one replaces the older.
  if (previous) previous->abort();
}

std::optional<matrix::JoinHandle<void>> ClientFfi::take_presence_poll_task() const {
  std::lock_guard lock(presence_poll_task_->mutex);
  return std::exchange(presence_poll_task_->task, std::nullopt);
}

}  // namespace morvane_sdk_ffi::client
