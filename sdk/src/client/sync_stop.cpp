#include <chrono>
#include <thread>
#include <utility>

#include "client/client_ffi.hpp"
#include "client/logging.hpp"
#include "client/sync_start.hpp"
#include "matrix/core/log.hpp"

namespace morvane_sdk_ffi::client {

namespace {

constexpr std::string_view kServiceStopTimedOut =
    "SyncService::stop() timed out after 30s \u2014 its supervisor task may still be running in the background";

asio::awaitable<void> stop_library_service(std::shared_ptr<matrix::SyncService> service) { co_await service->stop(); }

// True when `finished` holds before `limit` has passed. The runtime's own
// threads do the work; this thread only looks.
template <class Finished>
bool wait_until(std::chrono::steady_clock::duration limit, Finished finished) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!finished()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

void ClientFfi::stop_sync() {
  // The session is handed out before anything stops.
  request_stop();
  stop_encryption_sync();
  std::shared_ptr<SendHandler> holder;
  std::optional<matrix::Watch<bool>> signal;
  {
    std::lock_guard lock(state_mutex_);
    holder = std::exchange(handler_slot_, nullptr);
    signal = std::exchange(shutdown_signal_, std::nullopt);
  }
  // Closing wakes every job and wait that watches the signal.
  if (signal) signal->close();
  if (client()) {
    for (const auto& handle : take_handler_registrations()) handle.remove();
  }
  if (auto poll = take_presence_poll_task()) poll->abort();

  auto& slots = *sync_slots_;
  std::vector<matrix::JoinHandle<void>> jobs;
  std::shared_ptr<matrix::SyncService> service;
  std::optional<matrix::Channel<std::string>> room_list_refresh;
  std::chrono::milliseconds service_limit{};
  std::chrono::milliseconds jobs_limit{};
  std::function<asio::awaitable<void>(std::shared_ptr<matrix::SyncService>)> stopper;
  {
    std::lock_guard lock(slots.mutex);
    jobs = std::exchange(slots.jobs, {});
    service = std::exchange(slots.service, nullptr);
    room_list_refresh = std::exchange(slots.room_list_refresh, std::nullopt);
    service_limit = slots.service_stop_limit;
    jobs_limit = slots.jobs_stop_limit;
    stopper = slots.stop_service;
  }
  for (const auto& job : jobs) job.abort();
  if (room_list_refresh) room_list_refresh->close();
  {
    std::vector<matrix::JoinHandle<void>> tasks;
    {
      std::lock_guard lock(verification_tasks_->mutex);
      tasks = std::exchange(verification_tasks_->tasks, {});
    }
    for (const auto& task : tasks) task.abort();
  }
  media::abort_all_media_tasks(*media_tasks_);
  history_export::abort_all_exports(*room_exports_);

  if (service) {
    // Spawned rather than awaited here: a stop that never finishes is left
    // to the runtime, which drops it when it shuts down.
    auto stopping = runtime().spawn(stopper ? stopper(service) : stop_library_service(service));
    if (!wait_until(service_limit, [&] { return stopping.is_finished(); }))
      matrix::log::get(kEngineLogTarget)->warn("{}", kServiceStopTimedOut);
    service.reset();
  }
  // Jobs still unwinding after this are no longer waited for.
  (void)wait_until(jobs_limit, [&] {
    for (const auto& job : jobs)
      if (!job.is_finished()) return false;
    return true;
  });
}

}  // namespace morvane_sdk_ffi::client
