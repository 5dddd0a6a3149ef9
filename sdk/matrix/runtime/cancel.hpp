#pragma once

#include <memory>
#include <mutex>

#include <asio/this_coro.hpp>

#include "matrix/runtime/wakeup.hpp"

namespace matrix {

// A stop signal shared by many operations. Cancelling is sticky; copies share
// the state. Awaiting cancelled() completes once cancel() was called.
class CancelToken {
 public:
  CancelToken() : state_(std::make_shared<State>()) {}

  void cancel() {
    std::vector<std::shared_ptr<detail::Wakeup>> to_wake;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->cancelled) return;
      state_->cancelled = true;
      to_wake = state_->waiters.take_all_locked();
    }
    detail::WaiterList::wake(to_wake);
  }

  bool is_cancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
  }

  asio::awaitable<void> cancelled() const {
    auto executor = co_await asio::this_coro::executor;
    std::shared_ptr<detail::Wakeup> wakeup;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->cancelled) wakeup = state_->waiters.add_locked(executor);
    }
    if (!wakeup) co_return;
    detail::ScopedWaiter<State> waiter(state_, wakeup);
    co_await waiter.wait();
  }

 private:
  struct State {
    std::mutex mutex;
    bool cancelled = false;
    detail::WaiterList waiters;
  };
  std::shared_ptr<State> state_;
};

}  // namespace matrix
