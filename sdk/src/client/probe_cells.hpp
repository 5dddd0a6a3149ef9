#pragma once

// What the last capability probe learned that other engine operations need:
// the extended-profile path prefix, whether room creation may give invite
// reasons, the mutual-rooms mode and whether the server offers URL previews.
// Each value is replaced whole; readers see either the old or the new one.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace morvane_sdk_ffi::client {

class ProbeCells {
 public:
  std::optional<std::string> profile_path_prefix() const {
    std::shared_lock lock(prefix_mutex_);
    return profile_path_prefix_;
  }
  void set_profile_path_prefix(std::optional<std::string> prefix) {
    std::unique_lock lock(prefix_mutex_);
    profile_path_prefix_ = std::move(prefix);
  }

  bool invite_reasons_supported() const {
    std::shared_lock lock(invite_mutex_);
    return invite_reasons_supported_;
  }
  void set_invite_reasons_supported(bool supported) {
    std::unique_lock lock(invite_mutex_);
    invite_reasons_supported_ = supported;
  }

  // 0 none, 1 unstable endpoint, 2 stable endpoint.
  std::uint8_t mutual_rooms_mode() const { return mutual_rooms_mode_.load(std::memory_order_relaxed); }
  void set_mutual_rooms_mode(std::uint8_t mode) { mutual_rooms_mode_.store(mode, std::memory_order_relaxed); }

  bool server_url_previews() const { return server_url_previews_.load(std::memory_order_relaxed); }
  void set_server_url_previews(bool on) { server_url_previews_.store(on, std::memory_order_relaxed); }

 private:
  mutable std::shared_mutex prefix_mutex_;
  std::optional<std::string> profile_path_prefix_;
  mutable std::shared_mutex invite_mutex_;
  bool invite_reasons_supported_ = false;
  std::atomic<std::uint8_t> mutual_rooms_mode_{0};
  std::atomic<bool> server_url_previews_{false};
};

}  // namespace morvane_sdk_ffi::client
