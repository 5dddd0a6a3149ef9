#pragma once

// What the account operations of one engine object share: the one-at-a-time
// lock around account-data writes, the order of preference saves, and where
// the update checks ask.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "client/prefs_save_order.hpp"
#include "matrix/runtime/channel.hpp"

namespace morvane_sdk_ffi::client::account {

// Account-data writers take turns so that two writers never interleave their
// writes. A one-token channel: receive the token, hand it back with a
// matrix::TurnGuard.
class AccountDataWriteLock {
 public:
  AccountDataWriteLock() { turn_.send(true); }
  matrix::Channel<bool>& turn() { return turn_; }

 private:
  matrix::Channel<bool> turn_;
};

// Shared by every preference save of one engine object.
struct PrefsSaveState {
  PrefsSaveOrder order;
  // Set when a background save failure reached the application; the next
  // successful background save clears it, so a run of failures is told once.
  std::atomic<bool> error_reported{false};
};

// Base addresses of the two update sources, without a trailing slash.
struct UpdateSources {
  std::string releases_api = "https://api.github.com";
  std::string aur = "https://aur.archlinux.org";
};

struct AccountState {
  std::shared_ptr<AccountDataWriteLock> write_lock = std::make_shared<AccountDataWriteLock>();
  std::shared_ptr<PrefsSaveState> prefs = std::make_shared<PrefsSaveState>();

  UpdateSources update_sources() const {
    std::lock_guard lock(sources_mutex);
    return sources;
  }
  void set_update_sources(UpdateSources next) {
    std::lock_guard lock(sources_mutex);
    sources = std::move(next);
  }

  mutable std::mutex sources_mutex;
  UpdateSources sources;
};

}  // namespace morvane_sdk_ffi::client::account
