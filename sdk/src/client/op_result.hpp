#pragma once

// The only two ways the engine builds an OpResult.

#include <string>
#include <string_view>
#include <utility>

#include "morvane_ffi/values.hpp"

namespace morvane_sdk_ffi::client {

// Success; `value` is the operation's result text, or empty.
inline morvane_ffi::OpResult ok(std::string_view value = {}) { return {true, std::string(value)}; }

// Failure with `message`.
inline morvane_ffi::OpResult err(std::string_view message) { return {false, std::string(message)}; }
inline morvane_ffi::OpResult err(const char* message) { return err(std::string_view(message)); }
// Failure with a message built by the caller; moved in, not copied.
inline morvane_ffi::OpResult err(std::string&& message) { return {false, std::move(message)}; }

}  // namespace morvane_sdk_ffi::client
