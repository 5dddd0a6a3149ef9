#include "matrix/runtime/runtime.hpp"

#include <chrono>
#include <thread>

namespace matrix {

Runtime::Runtime(std::size_t threads, std::size_t stack_bytes)
    : work_(asio::make_work_guard(context_)) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i)
    threads_.emplace_back(stack_bytes, [this] { context_.run(); });
}

Runtime::~Runtime() { shutdown(); }

bool Runtime::on_runtime_thread() const {
  for (const auto& t : threads_)
    if (t.is_current()) return true;
  return false;
}

void Runtime::track_(std::shared_ptr<detail::JobControl> job) {
  std::lock_guard lock(jobs_mutex_);
  if (shut_down_) {
    job->abort();
    return;
  }
  // Forget finished jobs now and then so the list stays small.
  if (jobs_.size() >= 64 && jobs_.size() % 64 == 0)
    std::erase_if(jobs_, [](const auto& w) {
      auto j = w.lock();
      return !j || j->is_finished();
    });
  jobs_.push_back(std::move(job));
}

void Runtime::shutdown() {
  std::vector<std::shared_ptr<detail::JobControl>> live;
  {
    std::lock_guard lock(jobs_mutex_);
    if (shut_down_) return;
    shut_down_ = true;
    for (auto& w : jobs_)
      if (auto j = w.lock(); j && !j->is_finished()) live.push_back(std::move(j));
    jobs_.clear();
  }
  stop_.cancel();
  for (auto& j : live) j->abort();

  // Give aborted jobs a moment to run their cleanup on the worker threads.
  if (!on_runtime_thread()) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (auto& j : live)
      while (!j->is_finished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  work_.reset();
  context_.stop();
  for (auto& t : threads_) {
    if (t.is_current()) continue;  // shutting down from inside: the thread ends on its own
    t.join();
  }
}

}  // namespace matrix
