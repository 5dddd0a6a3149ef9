#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace matrix {

// A joinable thread whose stack size is chosen by the caller. std::thread has
// no such knob; deep coroutine frames and the call engine need more than the
// platform default.
class LargeStackThread {
 public:
  LargeStackThread() = default;
  LargeStackThread(std::size_t stack_bytes, std::function<void()> body);
  LargeStackThread(LargeStackThread&&) noexcept;
  LargeStackThread& operator=(LargeStackThread&&) noexcept;
  LargeStackThread(const LargeStackThread&) = delete;
  LargeStackThread& operator=(const LargeStackThread&) = delete;
  ~LargeStackThread();  // joins

  bool joinable() const { return started_; }
  bool is_current() const;
  void join();

 private:
  unsigned long handle_ = 0;  // pthread_t
  bool started_ = false;
};

}  // namespace matrix
