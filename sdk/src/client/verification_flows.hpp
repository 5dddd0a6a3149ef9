#pragma once

// The engine's registry of live verification flows: flow id -> the other
// party's user id, with the admission limits for incoming flows.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matrix/runtime/spawn.hpp"

namespace morvane_sdk_ffi::client::verification {

inline constexpr std::size_t kMaxFlowsPerUser = 3;
inline constexpr std::size_t kMaxFlowsInTotal = 128;

struct FlowRegistry {
  std::mutex mutex;
  std::map<std::string, std::string> flows;
};

// Watcher tasks of verification flows; stopping sync aborts them all.
struct VerificationTasks {
  std::mutex mutex;
  std::vector<matrix::JoinHandle<void>> tasks;
};

enum class FlowRefusal : std::uint8_t { DuplicateFlowId = 0, TooManyFromUser = 1, TooManyInTotal = 2 };

std::string_view refusal_name(FlowRefusal refusal);

// Admits an incoming flow unless a limit forbids it; the checks run in the
// order of FlowRefusal, so the first broken rule is the one reported.
std::optional<FlowRefusal> register_incoming_flow(FlowRegistry& registry, const std::string& flow_id,
                                                  const std::string& user_id);

// Owned by the task that watches a flow: destroying it removes the flow from
// the registry. Movable, not copyable; a moved-from entry removes nothing.
class FlowEntry {
 public:
  FlowEntry(std::string flow_id, std::shared_ptr<FlowRegistry> registry)
      : flow_id_(std::move(flow_id)), registry_(std::move(registry)) {}
  FlowEntry(FlowEntry&& other) noexcept = default;
  FlowEntry& operator=(FlowEntry&& other) noexcept;
  FlowEntry(const FlowEntry&) = delete;
  FlowEntry& operator=(const FlowEntry&) = delete;
  ~FlowEntry() { release_(); }

  const std::string& flow_id() const { return flow_id_; }

 private:
  void release_();

  std::string flow_id_;
  std::shared_ptr<FlowRegistry> registry_;
};

}  // namespace morvane_sdk_ffi::client::verification
