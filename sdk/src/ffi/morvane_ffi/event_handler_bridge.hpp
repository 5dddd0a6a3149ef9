#pragma once

#include <string_view>

namespace morvane_ffi {

// The application's callback object. The engine owns it once handed over and
// calls it from its own threads, one call at a time per engine object. Texts
// passed in are valid only during the call. Implementations must not let an
// exception escape.
class EventHandlerBridge {
 public:
  virtual ~EventHandlerBridge() = default;

  // The serialised session envelope, for the application's session store. It
  // holds the account's tokens: store it, never show or log it.
  virtual void on_session_refreshed(std::string_view session_json) = 0;
};

}  // namespace morvane_ffi
