#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "matrix/runtime/cancel.hpp"
#include "matrix/runtime/large_stack_thread.hpp"
#include "matrix/runtime/spawn.hpp"

namespace matrix {

// One asio io_context driven by a few worker threads with large stacks. Jobs
// spawned through it are aborted when it shuts down.
class Runtime {
 public:
  static constexpr std::size_t kDefaultThreads = 2;
  static constexpr std::size_t kDefaultStackBytes = 8u << 20;

  explicit Runtime(std::size_t threads = kDefaultThreads, std::size_t stack_bytes = kDefaultStackBytes);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  asio::any_io_executor executor() { return context_.get_executor(); }
  asio::io_context& context() { return context_; }

  // Cancelled when shutdown begins; long-running loops race against it.
  const CancelToken& stop_token() const { return stop_; }

  bool on_runtime_thread() const;

  template <class T>
  JoinHandle<T> spawn(asio::awaitable<T> job) {
    auto handle = matrix::spawn(executor(), std::move(job));
    track_(handle.control());
    return handle;
  }

  // Runs a job to completion from a thread outside the runtime and returns its
  // result. Called on a runtime thread it would deadlock, so it refuses.
  template <class T>
  typename JoinHandle<T>::Output block_on(asio::awaitable<T> job) {
    if (on_runtime_thread()) return Error::internal("block_on called on a runtime thread");
    return spawn(std::move(job)).wait();
  }

  // Aborts every tracked job, waits briefly for them to unwind, then stops the
  // threads. Idempotent; the destructor calls it.
  void shutdown();

 private:
  void track_(std::shared_ptr<detail::JobControl> job);

  asio::io_context context_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<LargeStackThread> threads_;
  CancelToken stop_;
  std::mutex jobs_mutex_;
  std::vector<std::weak_ptr<detail::JobControl>> jobs_;
  bool shut_down_ = false;
};

}  // namespace matrix
