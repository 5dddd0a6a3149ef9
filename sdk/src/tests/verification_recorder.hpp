#pragma once

// Records the verification callbacks of one engine object.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/testing/null_event_handler.hpp"

namespace morvane_sdk_ffi::client::testing {

class VerificationRecorder : public morvane::testing::NullEventHandler {
 public:
  struct Request {
    std::string flow_id, user_id, device_id;
    bool incoming = false;
  };

  void on_verification_request(const std::string& flow_id, const std::string& user_id, const std::string& device_id,
                               bool incoming) override {
    std::lock_guard lock(mutex_);
    requests_.push_back({flow_id, user_id, device_id, incoming});
  }
  void on_sas_ready(const std::string& flow_id, morvane::VerificationSas sas) override {
    std::lock_guard lock(mutex_);
    sas_.emplace_back(flow_id, std::move(sas));
  }
  void on_verification_done(const std::string& flow_id) override {
    std::lock_guard lock(mutex_);
    done_.push_back(flow_id);
  }
  void on_verification_cancelled(const std::string& flow_id, const std::string& reason) override {
    std::lock_guard lock(mutex_);
    cancelled_.emplace_back(flow_id, reason);
  }

  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::optional<morvane::VerificationSas> last_sas(const std::string& flow_id) {
    std::lock_guard lock(mutex_);
    for (auto it = sas_.rbegin(); it != sas_.rend(); ++it)
      if (it->first == flow_id) return it->second;
    return std::nullopt;
  }
  std::size_t done_count(const std::string& flow_id) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(done_.begin(), done_.end(), flow_id));
  }
  std::vector<std::pair<std::string, std::string>> cancelled() {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

 private:
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<std::pair<std::string, morvane::VerificationSas>> sas_;
  std::vector<std::string> done_;
  std::vector<std::pair<std::string, std::string>> cancelled_;
};

}  // namespace morvane_sdk_ffi::client::testing
