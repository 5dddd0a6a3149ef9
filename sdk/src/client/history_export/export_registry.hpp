#pragma once

// The running history exports of the engine object, by request id. A sync
// stop aborts them all: an aborted export reports nothing and leaves its
// files and checkpoint for a later resume.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "client/task_abort_handle.hpp"

namespace morvane_sdk_ffi::client::history_export {

struct ExportHandle {
  TaskAbortHandle task;
  // Shared with the running export, which looks at them between windows.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

struct RoomExports {
  std::mutex mutex;
  std::map<std::uint64_t, ExportHandle> by_request;
};

// Empties the registry and aborts every export task in it.
void abort_all_exports(RoomExports& exports);

}  // namespace morvane_sdk_ffi::client::history_export
