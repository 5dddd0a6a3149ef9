#pragma once

#include <memory>
#include <mutex>

#include "morvane_ffi/event_handler_bridge.hpp"

namespace morvane_sdk_ffi::client {

// Holds the application's callback object. Every callback through one holder
// is made with `mutex` held, so an application handler never sees two calls
// of one engine object at once. Tasks keep the holder they started with.
struct SendHandler {
  explicit SendHandler(std::unique_ptr<morvane_ffi::EventHandlerBridge> b) : bridge(std::move(b)) {}

  std::mutex mutex;
  std::unique_ptr<morvane_ffi::EventHandlerBridge> bridge;
};

}  // namespace morvane_sdk_ffi::client
