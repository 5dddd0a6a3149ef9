#include "matrix/runtime/large_stack_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace matrix {
namespace {

void* thread_entry(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

}  // namespace

LargeStackThread::LargeStackThread(std::size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  auto* arg = new std::function<void()>(std::move(body));
  pthread_t tid{};
  int rc = pthread_create(&tid, &attr, &thread_entry, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    std::fprintf(stderr, "[matrix] cannot start a thread (error %d)\n", rc);
    std::abort();
  }
  handle_ = tid;
  started_ = true;
}

LargeStackThread::LargeStackThread(LargeStackThread&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)), started_(std::exchange(other.started_, false)) {}

LargeStackThread& LargeStackThread::operator=(LargeStackThread&& other) noexcept {
  if (this != &other) {
    join();
    handle_ = std::exchange(other.handle_, 0);
    started_ = std::exchange(other.started_, false);
  }
  return *this;
}

LargeStackThread::~LargeStackThread() { join(); }

bool LargeStackThread::is_current() const {
  return started_ && pthread_equal(static_cast<pthread_t>(handle_), pthread_self());
}

void LargeStackThread::join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

}  // namespace matrix
