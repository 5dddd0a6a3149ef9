#pragma once

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <type_traits>

#include "matrix/core/result.hpp"
#include "matrix/runtime/wakeup.hpp"

namespace matrix {

namespace detail {

template <class T>
struct JoinResultOf {
  using type = Result<T>;
};
template <class U>
struct JoinResultOf<Result<U>> {
  using type = Result<U>;
};

// What a job's completion means, whatever the job's value type.
Error error_from_exception(std::exception_ptr e, bool abort_requested);

// The type-independent half of a job: its strand and its abort signal.
//
// The strand is dropped when the job finishes: a strand must not outlive its
// io_context, and handles to finished jobs are often kept longer than that.
class JobControl : public std::enable_shared_from_this<JobControl> {
 public:
  explicit JobControl(const asio::any_io_executor& executor) : strand_(asio::make_strand(executor)) {}
  virtual ~JobControl() = default;

  void abort() {
    if (abort_requested_.exchange(true)) return;
    std::lock_guard lock(control_mutex_);
    if (!strand_) return;  // already finished
    // The signal may only be touched where the job runs: on its strand.
    asio::post(*strand_, [self = shared_from_this()] {
      if (!self->finished_.load()) self->signal_.emit(asio::cancellation_type::terminal);
    });
  }

  bool is_finished() const { return finished_.load(); }
  bool abort_requested() const { return abort_requested_.load(); }

 protected:
  void release_strand_() {
    std::lock_guard lock(control_mutex_);
    strand_.reset();
  }

  std::mutex control_mutex_;
  std::optional<asio::strand<asio::any_io_executor>> strand_;
  asio::cancellation_signal signal_;
  std::atomic<bool> abort_requested_{false};
  std::atomic<bool> finished_{false};
};

template <class R>
class JobState : public JobControl {
 public:
  using JobControl::JobControl;

  template <class T>
  void start(asio::awaitable<T> job) {
    auto self = std::static_pointer_cast<JobState>(shared_from_this());
    asio::co_spawn(*strand_, run_(self, std::move(job)),
                   asio::bind_cancellation_slot(signal_.slot(), asio::detached));
  }

  asio::awaitable<R> join() {
    auto executor = co_await asio::this_coro::executor;
    for (;;) {
      std::optional<R> done;
      std::shared_ptr<Wakeup> wakeup;
      {
        std::lock_guard lock(mutex);
        if (result_)
          done = result_;
        else
          wakeup = waiters.add_locked(executor);
      }
      if (done) co_return std::move(*done);
      ScopedWaiter<JobState> waiter(std::static_pointer_cast<JobState>(shared_from_this()), wakeup);
      co_await waiter.wait();
    }
  }

  R wait() {
    std::unique_lock lock(mutex);
    done_cv_.wait(lock, [&] { return result_.has_value(); });
    return *result_;
  }

  std::mutex mutex;
  WaiterList waiters;

 private:
  // Runs the job and records how it ended. If the runtime is torn down while
  // the job is suspended its frame is destroyed, and the finisher still
  // releases everyone waiting for it.
  template <class T>
  static asio::awaitable<void> run_(std::shared_ptr<JobState> self, asio::awaitable<T> job) {
    struct Finisher {
      JobState* state;
      ~Finisher() {
        if (!state->is_finished()) state->complete_(R(Error::cancelled()));
      }
    } finisher{self.get()};
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(job);
        self->complete_(R{});
      } else {
        self->complete_(R(co_await std::move(job)));
      }
    } catch (...) {
      self->complete_(R(error_from_exception(std::current_exception(), self->abort_requested())));
    }
  }

  void complete_(R result) {
    std::vector<std::shared_ptr<Wakeup>> to_wake;
    {
      std::lock_guard lock(mutex);
      if (result_) return;
      result_.emplace(std::move(result));
      finished_.store(true);
      to_wake = waiters.take_all_locked();
    }
    release_strand_();
    done_cv_.notify_all();
    WaiterList::wake(to_wake);
  }

  std::optional<R> result_;
  std::condition_variable done_cv_;
};

}  // namespace detail

// The handle of a spawned job. Dropping it lets the job run on; abort() asks
// it to stop at its next suspension point, unwinding its frames so cleanup
// runs. A job that ends by abort or by an exception yields an Error; a job
// that returns Result<U> is joined as Result<U>.
template <class T>
class JoinHandle {
 public:
  using Output = typename detail::JoinResultOf<T>::type;

  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<detail::JobState<Output>> state) : state_(std::move(state)) {}

  bool valid() const { return state_ != nullptr; }
  void abort() const {
    if (state_) state_->abort();
  }
  bool is_finished() const { return state_ && state_->is_finished(); }

  asio::awaitable<Output> join() const { return state_->join(); }

  // Blocks the calling thread; never call it from the job's own runtime.
  Output wait() const { return state_->wait(); }

  std::shared_ptr<detail::JobControl> control() const { return state_; }

 private:
  std::shared_ptr<detail::JobState<Output>> state_;
};

// A handle that aborts its job when it goes out of scope.
template <class T>
class ScopedJob {
 public:
  ScopedJob() = default;
  explicit ScopedJob(JoinHandle<T> handle) : handle_(std::move(handle)) {}
  ScopedJob(ScopedJob&&) noexcept = default;
  ScopedJob& operator=(ScopedJob&& other) noexcept {
    if (this != &other) {
      handle_.abort();
      handle_ = std::move(other.handle_);
    }
    return *this;
  }
  ~ScopedJob() { handle_.abort(); }

  const JoinHandle<T>& handle() const { return handle_; }

 private:
  JoinHandle<T> handle_;
};

template <class T>
JoinHandle<T> spawn(const asio::any_io_executor& executor, asio::awaitable<T> job) {
  using Output = typename JoinHandle<T>::Output;
  auto state = std::make_shared<detail::JobState<Output>>(executor);
  state->start(std::move(job));
  return JoinHandle<T>(std::move(state));
}

}  // namespace matrix
