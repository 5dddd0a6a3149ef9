// The verification side of EncryptionSync: the machine's view of the device
// list, feeding it the synced verification messages and sending its answers.

#include "matrix/crypto/encryption_sync.hpp"
#include "matrix/crypto/verification/verification_transport.hpp"

namespace matrix::crypto {

std::unique_ptr<verification::VerificationMachine> EncryptionSync::make_verification_machine_() {
  verification::OwnDevice own{machine_.user_id(), machine_.device_id(), machine_.identity_keys().ed25519};
  verification::DeviceDirectory directory;
  directory.device = [this](const std::string& user, const std::string& device) -> std::optional<DeviceInfo> {
    std::lock_guard lock(machine_mutex_);
    for (auto& known : machine_.user_devices(user))
      if (known.device_id == device) return known;
    return std::nullopt;
  };
  directory.device_ids = [this](const std::string& user) {
    std::lock_guard lock(machine_mutex_);
    std::vector<std::string> ids;
    for (const auto& known : machine_.user_devices(user)) ids.push_back(known.device_id);
    return ids;
  };
  directory.mark_verified = [this](const std::string& user, const std::string& device) {
    std::lock_guard lock(machine_mutex_);
    return machine_.set_local_trust(user, device, LocalTrust::Verified);
  };
  directory.track_user = [this](const std::string& user) {
    std::lock_guard lock(machine_mutex_);
    machine_.update_tracked_users({user});
  };
  return std::make_unique<verification::VerificationMachine>(std::move(own), std::move(directory));
}

void EncryptionSync::feed_verification_(const std::vector<ToDeviceEvent>& events) {
  for (const auto& event : events) {
    if (verification::is_verification_event_type(event.type))
      verification_->receive_to_device(event.sender, event.type, event.content);
  }
  verification_->expire_stale();
}

asio::awaitable<Status> EncryptionSync::send_verification_messages_() {
  Status first_failure;
  for (auto& message : verification_->take_outgoing()) {
    Status sent = co_await verification::send_verification_message(api_, std::move(message));
    if (!sent.ok() && first_failure.ok()) first_failure = std::move(sent);
  }
  co_return first_failure;
}

asio::awaitable<Status> EncryptionSync::refresh_devices_for_verification(std::string user_id) {
  // Queries the user when new or out of date; nothing otherwise.
  std::vector<std::string> users{std::move(user_id)};
  co_return co_await update_device_lists_(std::move(users));
}

}  // namespace matrix::crypto
