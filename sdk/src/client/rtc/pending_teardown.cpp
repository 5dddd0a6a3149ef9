#include "client/rtc/pending_teardown.hpp"

#include <thread>
#include <utility>

#include "client/logging.hpp"
#include "matrix/core/log.hpp"

namespace morvane_sdk_ffi::client::rtc_ffi {

namespace {

asio::awaitable<void> teardown_link(std::optional<matrix::JoinHandle<void>> previous, asio::awaitable<void> work) {
  co_await wait_for(std::move(previous));
  co_await std::move(work);
}

}  // namespace

asio::awaitable<void> wait_for(std::optional<matrix::JoinHandle<void>> task) {
  if (!task || !task->valid()) co_return;
  // A failed or cancelled teardown counts as ended; its error is of no use.
  (void)co_await task->join();
}

matrix::JoinHandle<void> PendingTeardown::spawn(matrix::Runtime& runtime, asio::awaitable<void> work) {
  auto handle = runtime.spawn(teardown_link(take(), std::move(work)));
  task_ = handle;
  return handle;
}

void PendingTeardown::finish(std::chrono::steady_clock::duration limit) {
  auto task = take();
  if (!task || !task->valid()) return;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!task->is_finished()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      matrix::log::get(kEngineLogTarget)->warn("rtc: the previous call's teardown is still running; not waiting");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace morvane_sdk_ffi::client::rtc_ffi
