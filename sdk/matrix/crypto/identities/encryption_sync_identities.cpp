#include "matrix/crypto/encryption_sync.hpp"

namespace matrix::crypto {

asio::awaitable<Status> EncryptionSync::query_user_keys(std::string user_id) {
  OutgoingRequest request;
  {
    std::lock_guard lock(machine_mutex_);
    request = machine_.query_user_keys(user_id);
  }
  co_return co_await send_request_(std::move(request));
}

Status EncryptionSync::pin_identity(const std::string& user_id) {
  std::lock_guard lock(machine_mutex_);
  return machine_.pin_identity(user_id);
}

Status EncryptionSync::withdraw_verification(const std::string& user_id) {
  std::lock_guard lock(machine_mutex_);
  return machine_.withdraw_verification(user_id);
}

void EncryptionSync::set_own_verification_listener(std::function<void(bool)> listener) {
  std::lock_guard lock(machine_mutex_);
  own_verification_listener_ = std::move(listener);
  published_own_verification_.reset();
  publish_own_verification_locked_();
}

void EncryptionSync::publish_own_verification_locked_() {
  auto verified = machine_.own_device_verified();
  if (!verified || verified == published_own_verification_ || !own_verification_listener_) return;
  published_own_verification_ = verified;
  own_verification_listener_(*verified);
}

}  // namespace matrix::crypto
