#pragma once

#include <chrono>
#include <thread>

namespace matrix::testing {

// Polls `pred` until it holds or `limit` passes; answers whether it held.
// For what another thread or the server brings about in its own time.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace matrix::testing
