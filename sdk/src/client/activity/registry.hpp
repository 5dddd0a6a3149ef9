#pragma once

// The process-wide record of the engine's named background jobs, for the
// application's activity monitor. Every engine object of the process writes
// into the same registry. A job is known by a fixed name of the program; each
// start of its task is one run, which ends when the task ends, fails or is
// aborted. Entries are made by the first run of a name and never removed.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace morvane_sdk_ffi::client::activity {

// A label for the monitor only; it changes nothing in the registry.
enum class JobKind : std::uint8_t { Loop = 0, Periodic = 1, OneShot = 2 };

// "loop", "periodic", "one-shot"; empty for any other code.
std::string_view kind_text(JobKind kind);

// Status codes of a snapshot.
inline constexpr std::uint8_t kIdle = 0;
inline constexpr std::uint8_t kRunning = 1;
inline constexpr std::uint8_t kFailed = 2;

struct Job {
  std::string category;
  JobKind kind = JobKind::Loop;
  std::uint32_t running = 0;
  std::uint64_t runs = 0;
  std::int64_t started_ms = 0;
  // Latest end of any run; 0 while none has ended.
  std::int64_t ended_ms = 0;
  // Set by the job itself; a new run keeps it.
  std::string detail;
  // Cleared when a run begins.
  std::optional<std::string> last_error;
};

// One job as listed; fields in the order of morvane_ffi::ActivityEntry.
struct Snapshot {
  std::string name;
  std::string category;
  std::string kind;
  std::uint8_t status = kIdle;
  std::uint64_t runs = 0;
  std::int64_t started_ms = 0;
  std::int64_t ended_ms = 0;
  std::string message;

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

class Registry;

// One run of a job: ends the run exactly once, when it is destroyed. It must
// not outlive its registry (the process-wide one lives until exit).
class JobGuard {
 public:
  JobGuard(JobGuard&& other) noexcept : registry_(std::exchange(other.registry_, nullptr)), name_(other.name_) {}
  JobGuard(const JobGuard&) = delete;
  JobGuard& operator=(const JobGuard&) = delete;
  JobGuard& operator=(JobGuard&&) = delete;
  ~JobGuard();

  std::string_view name() const { return name_; }

 private:
  friend class Registry;
  JobGuard(Registry* registry, std::string_view name) : registry_(registry), name_(name) {}

  Registry* registry_;
  // Points at the registry's own key, which is never removed.
  std::string_view name_;
};

class Registry {
 public:
  using Clock = std::int64_t (*)();

  // `now` gives wall-clock milliseconds since the Unix epoch.
  explicit Registry(Clock now);
  Registry();

  // Starts one run of `name`, creating the job at its first run.
  JobGuard begin(std::string_view name, std::string_view category, JobKind kind);
  // Replace the detail / last error of a job; a name never begun is ignored.
  void set_detail(std::string_view name, std::string_view detail);
  void set_error(std::string_view name, std::optional<std::string_view> error);
  // Every job, sorted by category, then name, both bytewise.
  std::vector<Snapshot> snapshot() const;

 private:
  friend class JobGuard;
  void end_(std::string_view name);

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };

  Clock now_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Job, NameHash, std::equal_to<>> jobs_;
};

namespace registry {
// The registry of the process, created at first use and never destroyed, so
// tasks still ending during exit can release their guards.
Registry& REG();
}  // namespace registry

// The process-wide registry's operations.
JobGuard begin(std::string_view name, std::string_view category, JobKind kind);
void set_detail(std::string_view name, std::string_view detail);
void set_error(std::string_view name, std::optional<std::string_view> error);
std::vector<Snapshot> snapshot();

}  // namespace morvane_sdk_ffi::client::activity
