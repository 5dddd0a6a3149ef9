#pragma once

// The part of a spawned task's handle that registries keep: it can abort the
// task and tell whether it has finished, whatever the task returns.

#include <memory>

#include "matrix/runtime/spawn.hpp"

namespace morvane_sdk_ffi::client {

class TaskAbortHandle {
 public:
  TaskAbortHandle() = default;
  template <class T>
  explicit TaskAbortHandle(const matrix::JoinHandle<T>& handle) : control_(handle.control()) {}

  void abort() const {
    if (control_) control_->abort();
  }
  bool is_finished() const { return control_ && control_->is_finished(); }

 private:
  std::shared_ptr<matrix::detail::JobControl> control_;
};

}  // namespace morvane_sdk_ffi::client
