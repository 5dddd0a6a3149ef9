#pragma once

#include <atomic>

namespace morvane_sdk_ffi::client::identity {

// Process-wide trust switches, read once whenever an account's library client
// is built: changing them affects only clients built afterwards.

// Decrypt only messages from devices their owner cross-signed (or legacy
// devices), and share room keys only with cross-signed devices. Off at start.
inline std::atomic<bool> EXCLUDE_INSECURE_DEVICES{false};
// Refuse to send while a verified user has a device that user did not sign
// or has changed identity. On at start.
inline std::atomic<bool> BLOCK_SENDS_ON_UNVERIFIED_DEVICES{true};

inline void set_exclude_insecure_devices(bool on) { EXCLUDE_INSECURE_DEVICES.store(on); }
inline bool exclude_insecure_devices() { return EXCLUDE_INSECURE_DEVICES.load(); }
inline void set_block_sends_on_unverified_devices(bool on) { BLOCK_SENDS_ON_UNVERIFIED_DEVICES.store(on); }
inline bool block_sends_on_unverified_devices() { return BLOCK_SENDS_ON_UNVERIFIED_DEVICES.load(); }

}  // namespace morvane_sdk_ffi::client::identity
