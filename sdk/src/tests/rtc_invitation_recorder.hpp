#pragma once

// Records the call invitations an engine reports, as one line each:
// "room|call id|sender|intent|lifetime|event id".

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/testing/null_event_handler.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"

namespace morvane_sdk_ffi::client::testing {

class InvitationRecorder : public morvane::testing::NullEventHandler {
 public:
  void on_call_invitation(const std::string& room_id, const std::string& call_id, const std::string& sender,
                          const std::string& intent, std::uint64_t lifetime_ms, const std::string& event_id) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(room_id + "|" + call_id + "|" + sender + "|" + intent + "|" + std::to_string(lifetime_ms) + "|" +
                     event_id);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::unique_ptr<morvane_ffi::EventHandlerBridge> bridge() {
    auto shared = std::make_shared<morvane_ffi::HandlerSlot>(this);
    slot = shared;
    return std::make_unique<morvane_ffi::EventHandlerBridge>(std::move(shared));
  }
  std::weak_ptr<morvane_ffi::HandlerSlot> slot;

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace morvane_sdk_ffi::client::testing
