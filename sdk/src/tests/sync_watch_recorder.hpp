#pragma once

// A callback object that writes down the reports of the sync watchers, in
// the order they came, as short texts.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "app/testing/null_event_handler.hpp"

namespace morvane_sdk_ffi::client::testing {

class WatchRecorder : public morvane::testing::NullEventHandler {
 public:
  void on_sync_error(const std::string& code, const std::string& message, bool soft_logout) override {
    add("error " + code + " " + message + (soft_logout ? " soft" : " hard"));
  }
  void on_session_saved(const std::string& session_json) override {
    add("session");
    std::lock_guard lock(mutex_);
    sessions_.push_back(session_json);
  }
  void on_backup_progress(const morvane::BackupProgress& p) override {
    add("backup " + std::to_string(p.state) + " " + std::to_string(p.key_count) + " " + std::to_string(p.aux_count));
  }
  void on_recovery_state_changed(std::uint8_t state) override { add("recovery " + std::to_string(state)); }
  void on_room_list_state(morvane::RoomListState state) override {
    add("room-list " + std::to_string(static_cast<int>(state)));
  }
  void on_verification_state_changed(bool verified) override { add(verified ? "verified yes" : "verified no"); }
  void on_user_identities_changed(const std::vector<std::string>& users) override {
    std::string line = "identities";
    for (const auto& u : users) line += " " + u;
    add(line);
  }
  void on_own_profile_changed(const std::optional<std::string>& name, const std::optional<std::string>& avatar) override {
    add("profile " + (name ? "'" + *name + "'" : std::string("-")) + " " + (avatar ? "'" + *avatar + "'" : std::string("-")));
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> sessions() {
    std::lock_guard lock(mutex_);
    return sessions_;
  }
  std::size_t count(const std::string& line) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
  }
  std::size_t count_prefix(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> sessions_;
};

}  // namespace morvane_sdk_ffi::client::testing
