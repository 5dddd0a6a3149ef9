#include "client/history_export/export_registry.hpp"

#include <utility>

namespace morvane_sdk_ffi::client::history_export {

void abort_all_exports(RoomExports& exports) {
  std::map<std::uint64_t, ExportHandle> taken;
  {
    std::lock_guard lock(exports.mutex);
    taken = std::exchange(exports.by_request, {});
  }
  for (const auto& [id, handle] : taken) handle.task.abort();
}

}  // namespace morvane_sdk_ffi::client::history_export
