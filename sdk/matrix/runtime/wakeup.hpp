#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

namespace matrix::detail {

// A one-shot wake-up that one coroutine awaits and any thread triggers. The
// wait takes part in asio cancellation, so aborting the awaiting job ends it.
class Wakeup {
 public:
  explicit Wakeup(const asio::any_io_executor& executor) : channel_(executor, 1) {}

  void wake() { channel_.try_send(asio::error_code{}, true); }

  asio::awaitable<void> wait() { co_await channel_.async_receive(asio::use_awaitable); }

 private:
  // asio 1.22 cannot instantiate a channel of void(error_code) alone, hence the flag.
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> channel_;
};

// Waiters registered under their owner's mutex, so a change made under the same
// mutex cannot slip between a waiter's check and its registration.
class WaiterList {
 public:
  std::shared_ptr<Wakeup> add_locked(const asio::any_io_executor& executor) {
    auto w = std::make_shared<Wakeup>(executor);
    waiters_.push_back(w);
    return w;
  }

  // Removes and returns every waiter; wake them after releasing the mutex.
  std::vector<std::shared_ptr<Wakeup>> take_all_locked() { return std::exchange(waiters_, {}); }

  std::shared_ptr<Wakeup> take_one_locked() {
    if (waiters_.empty()) return nullptr;
    auto w = waiters_.front();
    waiters_.erase(waiters_.begin());
    return w;
  }

  void remove_locked(const std::shared_ptr<Wakeup>& w) { std::erase(waiters_, w); }

  static void wake(const std::vector<std::shared_ptr<Wakeup>>& ws) {
    for (const auto& w : ws) w->wake();
  }

 private:
  std::vector<std::shared_ptr<Wakeup>> waiters_;
};

// Takes a waiter out of its owner's list when the wait ends, also when the
// awaiting coroutine is cancelled. State needs `mutex` and `waiters` members.
template <class State>
class ScopedWaiter {
 public:
  ScopedWaiter(std::shared_ptr<State> state, std::shared_ptr<Wakeup> wakeup)
      : state_(std::move(state)), wakeup_(std::move(wakeup)) {}
  ScopedWaiter(const ScopedWaiter&) = delete;
  ScopedWaiter& operator=(const ScopedWaiter&) = delete;
  ~ScopedWaiter() {
    std::lock_guard lock(state_->mutex);
    state_->waiters.remove_locked(wakeup_);
  }

  asio::awaitable<void> wait() { co_await wakeup_->wait(); }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<Wakeup> wakeup_;
};

}  // namespace matrix::detail
