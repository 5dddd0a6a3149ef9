#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/this_coro.hpp>

#include "matrix/runtime/wakeup.hpp"

namespace matrix {

// Holds the latest value; any number of waiters wake on each change. Values are
// not queued: a slow waiter sees only the newest one.
template <class T>
class Watch {
 public:
  class Receiver;

  explicit Watch(T initial = T{}) : state_(std::make_shared<State>(std::move(initial))) {}

  void set(T value) {
    std::vector<std::shared_ptr<detail::Wakeup>> to_wake;
    {
      std::lock_guard lock(state_->mutex);
      state_->value = std::move(value);
      ++state_->version;
      to_wake = state_->waiters.take_all_locked();
    }
    detail::WaiterList::wake(to_wake);
  }

  T get() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  std::uint64_t version() const {
    std::lock_guard lock(state_->mutex);
    return state_->version;
  }

  // After close, waiters get nullopt once they have seen the last value.
  void close() {
    std::vector<std::shared_ptr<detail::Wakeup>> to_wake;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
      to_wake = state_->waiters.take_all_locked();
    }
    detail::WaiterList::wake(to_wake);
  }

  // A receiver that has seen the current value; changed() waits for the next.
  Receiver subscribe() const { return Receiver(state_, version()); }

 private:
  struct State {
    explicit State(T v) : value(std::move(v)) {}
    std::mutex mutex;
    T value;
    std::uint64_t version = 0;
    bool closed = false;
    detail::WaiterList waiters;
  };
  std::shared_ptr<State> state_;

 public:
  class Receiver {
   public:
    // Waits for a value newer than the last one this receiver saw.
    asio::awaitable<std::optional<T>> changed() {
      auto executor = co_await asio::this_coro::executor;
      for (;;) {
        std::optional<T> fresh;
        std::shared_ptr<detail::Wakeup> wakeup;
        {
          std::lock_guard lock(state_->mutex);
          if (state_->version != seen_) {
            seen_ = state_->version;
            fresh = state_->value;
          } else if (!state_->closed) {
            wakeup = state_->waiters.add_locked(executor);
          }
        }
        if (fresh || !wakeup) co_return fresh;
        detail::ScopedWaiter<State> waiter(state_, wakeup);
        co_await waiter.wait();
      }
    }

    T borrow() const {
      std::lock_guard lock(state_->mutex);
      return state_->value;
    }

   private:
    friend class Watch;
    Receiver(std::shared_ptr<State> state, std::uint64_t seen) : state_(std::move(state)), seen_(seen) {}


    std::shared_ptr<State> state_;
    std::uint64_t seen_;
  };
};

}  // namespace matrix
