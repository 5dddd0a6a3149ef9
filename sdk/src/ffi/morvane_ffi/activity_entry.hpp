#pragma once

// One named background job of the engine, as the activity monitor lists it.

#include <cstdint>
#include <string>

namespace morvane_ffi {

struct ActivityEntry {
  std::string name;
  std::string category;
  // "loop", "periodic", "one-shot", or empty for an unknown kind.
  std::string kind;
  // 0 idle, 1 running, 2 failed. A running job counts as running even when it
  // has recorded an error.
  std::uint8_t status = 0;
  // Runs begun since the process started.
  std::uint64_t runs = 0;
  // Milliseconds since the Unix epoch of the latest start; 0 before any.
  std::int64_t started_ms = 0;
  // Milliseconds since the Unix epoch of the latest end of any run; 0 while
  // no run has ended.
  std::int64_t ended_ms = 0;
  // The last error when one is recorded, else the job's detail, else empty.
  std::string message;

  friend bool operator==(const ActivityEntry&, const ActivityEntry&) = default;
};

}  // namespace morvane_ffi
