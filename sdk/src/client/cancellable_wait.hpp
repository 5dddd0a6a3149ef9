#pragma once

#include <optional>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "matrix/core/result.hpp"
#include "matrix/runtime/watch.hpp"

namespace morvane_sdk_ffi::client {

// Completes once the stop signal reads true or its sending side is gone.
inline asio::awaitable<void> until_stopped(matrix::Watch<bool>::Receiver stop) {
  for (;;) {
    // Decide first, act after: GCC 12 mishandles co_return in a condition.
    const bool stopped = stop.borrow();
    if (stopped) co_return;
    auto next = co_await stop.changed();
    const bool done = !next || *next;
    if (done) co_return;
  }
}

// Runs `work` unless the stop signal turns true first; then the work is
// cancelled and the result is the "cancelled" error.
template <class T>
asio::awaitable<matrix::Result<T>> unless_stopped(matrix::Watch<bool>::Receiver stop,
                                                  asio::awaitable<matrix::Result<T>> work) {
  using namespace asio::experimental::awaitable_operators;
  auto outcome = co_await (std::move(work) || until_stopped(std::move(stop)));
  const bool finished = outcome.index() == 0;
  if (finished) co_return std::get<0>(std::move(outcome));
  co_return matrix::Error::cancelled();
}

}  // namespace morvane_sdk_ffi::client
