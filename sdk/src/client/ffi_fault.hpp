#pragma once

#include <exception>
#include <string_view>

namespace morvane_sdk_ffi::client {

// An unrecoverable error of the engine's own code inside an interface call:
// no result can describe it and the application must not go on with a broken
// engine, so it names the function on standard error and ends the process.
[[noreturn]] void engine_fault(std::string_view function, std::string_view what) noexcept;

// Runs the body of interface function `function`, turning any escaping
// exception into an engine fault.
template <class F>
auto guard_ffi(std::string_view function, F&& body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    engine_fault(function, e.what());
  } catch (...) {
    engine_fault(function, "unknown exception");
  }
}

}  // namespace morvane_sdk_ffi::client
