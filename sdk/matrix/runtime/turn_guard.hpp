#pragma once

#include "matrix/runtime/channel.hpp"

namespace matrix {

// A one-token channel serves as an asynchronous one-at-a-time lock: a caller
// takes its turn by receiving the token, and this guard hands it back however
// the caller's coroutine ends, cancellation included.
class TurnGuard {
 public:
  explicit TurnGuard(Channel<bool>& turn) : turn_(turn) {}
  TurnGuard(const TurnGuard&) = delete;
  TurnGuard& operator=(const TurnGuard&) = delete;
  ~TurnGuard() { turn_.send(true); }

 private:
  Channel<bool>& turn_;
};

}  // namespace matrix
