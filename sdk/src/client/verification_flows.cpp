#include "client/verification_flows.hpp"

#include <algorithm>

namespace morvane_sdk_ffi::client::verification {

std::string_view refusal_name(FlowRefusal refusal) {
  switch (refusal) {
    case FlowRefusal::DuplicateFlowId:
      return "DuplicateFlowId";
    case FlowRefusal::TooManyFromUser:
      return "TooManyFromUser";
    case FlowRefusal::TooManyInTotal:
      return "TooManyInTotal";
  }
  return "DuplicateFlowId";
}

std::optional<FlowRefusal> register_incoming_flow(FlowRegistry& registry, const std::string& flow_id,
                                                  const std::string& user_id) {
  std::lock_guard lock(registry.mutex);
  if (registry.flows.contains(flow_id)) return FlowRefusal::DuplicateFlowId;
  const auto from_user = std::count_if(registry.flows.begin(), registry.flows.end(),
                                       [&](const auto& entry) { return entry.second == user_id; });
  if (static_cast<std::size_t>(from_user) >= kMaxFlowsPerUser) return FlowRefusal::TooManyFromUser;
  if (registry.flows.size() >= kMaxFlowsInTotal) return FlowRefusal::TooManyInTotal;
  registry.flows.emplace(flow_id, user_id);
  return std::nullopt;
}

FlowEntry& FlowEntry::operator=(FlowEntry&& other) noexcept {
  if (this != &other) {
    release_();
    flow_id_ = std::move(other.flow_id_);
    registry_ = std::move(other.registry_);
  }
  return *this;
}

void FlowEntry::release_() {
  if (!registry_) return;
  {
    std::lock_guard lock(registry_->mutex);
    registry_->flows.erase(flow_id_);
  }
  registry_.reset();
}

}  // namespace morvane_sdk_ffi::client::verification
