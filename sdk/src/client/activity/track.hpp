#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>

#include "client/activity/registry.hpp"

namespace morvane_sdk_ffi::client::activity {

// Runs `task` as one run of job `name` of the process-wide registry. The run
// begins at the wrapper's first step, not when it is made or spawned, so a
// task aborted before it ever ran leaves no trace; it ends when `task` ends,
// throws, or is destroyed because its job was aborted. `name` and `category`
// are fixed texts of the program.
template <class T>
asio::awaitable<T> track(std::string_view name, std::string_view category, JobKind kind, asio::awaitable<T> task) {
  if constexpr (std::is_void_v<T>) {
    JobGuard guard = begin(name, category, kind);
    co_await std::move(task);
  } else {
    // The run ends before the wrapper hands the result on.
    std::optional<T> result;
    {
      JobGuard guard = begin(name, category, kind);
      result.emplace(co_await std::move(task));
    }
    co_return std::move(*result);
  }
}

}  // namespace morvane_sdk_ffi::client::activity
