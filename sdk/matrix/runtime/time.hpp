#pragma once

#include <chrono>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "matrix/core/result.hpp"
#include "matrix/runtime/cancel.hpp"

namespace matrix {

inline asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// Runs `op`; if `limit` passes first, `op` is cancelled and a Timeout error returned.
template <class T>
asio::awaitable<Result<T>> with_timeout(std::chrono::steady_clock::duration limit, asio::awaitable<Result<T>> op) {
  using namespace asio::experimental::awaitable_operators;
  auto outcome = co_await (std::move(op) || sleep_for(limit));
  if (outcome.index() == 0) co_return std::get<0>(std::move(outcome));
  co_return Error::timeout("operation timed out");
}

// Runs `op`; if `token` is cancelled first, `op` is cancelled and a Cancelled error returned.
template <class T>
asio::awaitable<Result<T>> with_cancel(const CancelToken& token, asio::awaitable<Result<T>> op) {
  using namespace asio::experimental::awaitable_operators;
  auto outcome = co_await (std::move(op) || token.cancelled());
  if (outcome.index() == 0) co_return std::get<0>(std::move(outcome));
  co_return Error::cancelled();
}

}  // namespace matrix
