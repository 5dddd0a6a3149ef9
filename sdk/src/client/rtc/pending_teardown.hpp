#pragma once

// Background call teardowns, chained so that the next one starts only when
// the previous one is over, and a bounded wait for the newest.

#include <chrono>
#include <optional>

#include <asio/awaitable.hpp>

#include "matrix/runtime/runtime.hpp"
#include "matrix/runtime/spawn.hpp"

namespace morvane_sdk_ffi::client::rtc_ffi {

inline constexpr std::chrono::seconds kTeardownWait{10};

// Completes when the task has ended, however it ended; at once without one.
asio::awaitable<void> wait_for(std::optional<matrix::JoinHandle<void>> task);

// The engine object's slot for the newest teardown. Touched only by the
// engine's exclusive operations, so it has no lock of its own.
class PendingTeardown {
 public:
  // Starts `work` on the runtime once the teardown now in the slot has
  // ended; the new task takes the slot and is returned too.
  matrix::JoinHandle<void> spawn(matrix::Runtime& runtime, asio::awaitable<void> work);
  // Takes the teardown out of the slot and waits for it at most `limit`, on
  // the calling thread (never a runtime thread). When the limit passes it
  // logs a warning and lets the task run on.
  void finish(std::chrono::steady_clock::duration limit);

  bool empty() const { return !task_.has_value(); }
  // Takes the teardown out, for a caller that waits for it itself.
  std::optional<matrix::JoinHandle<void>> take() { return std::exchange(task_, std::nullopt); }

 private:
  std::optional<matrix::JoinHandle<void>> task_;
};

}  // namespace morvane_sdk_ffi::client::rtc_ffi
