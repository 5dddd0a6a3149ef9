#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include <asio/this_coro.hpp>

#include "matrix/runtime/wakeup.hpp"

namespace matrix {

// What a broadcast receiver gets: the next value, or word that it fell so far
// behind that `missed` values were dropped for it. nullopt from receive()
// means the broadcast is closed and drained.
struct BroadcastLagged {
  std::uint64_t missed = 0;
};

template <class T>
using BroadcastItem = std::variant<T, BroadcastLagged>;

// Every receiver sees every value sent after it subscribed, up to `capacity`
// queued values each; a receiver that falls further behind loses the oldest
// and is told how many it missed, so a slow consumer never holds up the sender.
template <class T>
class Broadcast {
 public:
  class Receiver;

  explicit Broadcast(std::size_t capacity = 256) : shared_(std::make_shared<Shared>(capacity)) {}

  void send(const T& value) {
    std::vector<std::shared_ptr<detail::Wakeup>> to_wake;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->closed) return;
      std::erase_if(shared_->queues, [](const std::weak_ptr<Queue>& q) { return q.expired(); });
      for (auto& weak : shared_->queues) {
        auto queue = weak.lock();
        if (queue->items.size() >= shared_->capacity) {
          queue->items.pop_front();
          ++queue->missed;
        }
        queue->items.push_back(value);
        auto waiters = queue->waiters.take_all_locked();
        to_wake.insert(to_wake.end(), waiters.begin(), waiters.end());
      }
    }
    detail::WaiterList::wake(to_wake);
  }

  void close() {
    std::vector<std::shared_ptr<detail::Wakeup>> to_wake;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->closed = true;
      for (auto& weak : shared_->queues) {
        if (auto queue = weak.lock()) {
          auto waiters = queue->waiters.take_all_locked();
          to_wake.insert(to_wake.end(), waiters.begin(), waiters.end());
        }
      }
    }
    detail::WaiterList::wake(to_wake);
  }

  Receiver subscribe() const {
    auto queue = std::make_shared<Queue>();
    queue->shared = shared_;
    std::lock_guard lock(shared_->mutex);
    shared_->queues.push_back(queue);
    return Receiver(std::move(queue));
  }

 private:
  struct Shared;
  // One receiver's queue. Its `mutex` is the shared one, so ScopedWaiter
  // registers and removes waiters under the lock send() takes.
  struct Queue {
    std::shared_ptr<Shared> shared;
    std::deque<T> items;
    std::uint64_t missed = 0;
    detail::WaiterList waiters;
  };
  struct Shared {
    explicit Shared(std::size_t c) : capacity(c == 0 ? 1 : c) {}
    std::mutex mutex;
    const std::size_t capacity;
    bool closed = false;
    std::vector<std::weak_ptr<Queue>> queues;
  };
  // Adapter for ScopedWaiter, which expects `mutex` and `waiters` side by side.
  struct WaitState {
    std::mutex& mutex;
    detail::WaiterList& waiters;
  };

  std::shared_ptr<Shared> shared_;

 public:
  class Receiver {
   public:
    std::optional<BroadcastItem<T>> try_receive() {
      std::lock_guard lock(queue_->shared->mutex);
      return pop_locked_();
    }

    asio::awaitable<std::optional<BroadcastItem<T>>> receive() {
      auto executor = co_await asio::this_coro::executor;
      for (;;) {
        std::optional<BroadcastItem<T>> item;
        std::shared_ptr<detail::Wakeup> wakeup;
        {
          std::lock_guard lock(queue_->shared->mutex);
          item = pop_locked_();
          if (!item && !queue_->shared->closed) wakeup = queue_->waiters.add_locked(executor);
        }
        if (item || !wakeup) co_return item;
        auto state = std::make_shared<WaitState>(WaitState{queue_->shared->mutex, queue_->waiters});
        detail::ScopedWaiter<WaitState> waiter(state, wakeup);
        co_await waiter.wait();
      }
    }

   private:
    friend class Broadcast;
    explicit Receiver(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}

    std::optional<BroadcastItem<T>> pop_locked_() {
      if (queue_->missed != 0) {
        BroadcastLagged lagged{queue_->missed};
        queue_->missed = 0;
        return BroadcastItem<T>(lagged);
      }
      if (queue_->items.empty()) return std::nullopt;
      BroadcastItem<T> value(std::in_place_index<0>, std::move(queue_->items.front()));
      queue_->items.pop_front();
      return value;
    }

    std::shared_ptr<Queue> queue_;
  };
};

}  // namespace matrix
