#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/this_coro.hpp>

#include "matrix/runtime/wakeup.hpp"

namespace matrix {

// An unbounded multi-producer channel. Copies share one queue. After close(),
// send() refuses and receivers drain what is queued, then get nullopt.
template <class T>
class Channel {
 public:
  Channel() : state_(std::make_shared<State>()) {}

  // Returns false when the channel is closed.
  bool send(T value) {
    std::vector<std::shared_ptr<detail::Wakeup>> to_wake;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->closed) return false;
      state_->queue.push_back(std::move(value));
      to_wake = state_->waiters.take_all_locked();
    }
    detail::WaiterList::wake(to_wake);
    return true;
  }

  void close() {
    std::vector<std::shared_ptr<detail::Wakeup>> to_wake;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
      to_wake = state_->waiters.take_all_locked();
    }
    detail::WaiterList::wake(to_wake);
  }

  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }

  std::size_t size() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }

  std::optional<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    return pop_locked_();
  }

  asio::awaitable<std::optional<T>> receive() {
    auto executor = co_await asio::this_coro::executor;
    for (;;) {
      // GCC 12 miscompiles co_return from inside a scope that holds a lock or
      // from an if-initialiser, so the decision is taken first and acted on after.
      std::optional<T> item;
      std::shared_ptr<detail::Wakeup> wakeup;
      {
        std::lock_guard lock(state_->mutex);
        item = pop_locked_();
        if (!item && !state_->closed) wakeup = state_->waiters.add_locked(executor);
      }
      if (item || !wakeup) co_return item;
      detail::ScopedWaiter<State> waiter(state_, wakeup);
      co_await waiter.wait();
    }
  }

 private:
  struct State {
    std::mutex mutex;
    std::deque<T> queue;
    bool closed = false;
    detail::WaiterList waiters;
  };


  std::optional<T> pop_locked_() {
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> v(std::move(state_->queue.front()));
    state_->queue.pop_front();
    return v;
  }

  std::shared_ptr<State> state_;
};

}  // namespace matrix
