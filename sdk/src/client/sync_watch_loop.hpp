#pragma once

// The wait every sync watcher repeats: the next change of the stop signal or
// the next item of the watcher's source, whichever comes first.

#include <optional>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "matrix/runtime/watch.hpp"

namespace morvane_sdk_ffi::client::sync {

// A closed signal (no sender left) means stop, as true does.
inline bool stop_means_end(const std::optional<bool>& value) { return !value || *value; }

// Waits until the stop signal turns true or closes (nullopt) or the source
// yields an item. `next` makes the source's wait, an awaitable of an optional
// item whose nullopt means the source ended; from then on only the stop
// signal is watched, and `source_open` stays false.
template <class T, class Next>
asio::awaitable<std::optional<T>> next_or_stop(matrix::Watch<bool>::Receiver& stop, bool& source_open, Next next) {
  using namespace asio::experimental::awaitable_operators;
  for (;;) {
    if (!source_open) {
      auto value = co_await stop.changed();
      if (stop_means_end(value)) break;
      continue;
    }
    auto outcome = co_await (stop.changed() || next());
    if (outcome.index() == 0) {
      const bool end = stop_means_end(std::get<0>(outcome));
      if (end) break;
      continue;
    }
    std::optional<T> item = std::get<1>(std::move(outcome));
    if (!item) {
      source_open = false;
      continue;
    }
    co_return item;
  }
  co_return std::nullopt;
}

}  // namespace morvane_sdk_ffi::client::sync
