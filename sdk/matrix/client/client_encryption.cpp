#include "matrix/client/client_encryption.hpp"

#include "matrix/client/client.hpp"

namespace matrix {

crypto::EncryptionPolicy encryption_policy_of(const EncryptionSettings& settings) {
  crypto::EncryptionPolicy policy;
  switch (settings.room_key_recipients) {
    case RoomKeyRecipientStrategy::AllDevices:
    case RoomKeyRecipientStrategy::ErrorOnVerifiedUserProblem:
      policy.room_key_recipients = crypto::RoomKeyRecipients::AllDevices;
      break;
    case RoomKeyRecipientStrategy::IdentityBased:
      // Keys must never reach a device nobody vouched for.
      policy.room_key_recipients = crypto::RoomKeyRecipients::VerifiedDevicesOnly;
      break;
  }
  policy.require_known_sender_device = settings.decryption_trust == TrustRequirement::CrossSignedOrLegacy;
  return policy;
}

Result<std::shared_ptr<ClientEncryption>> ClientEncryption::open(store::Database crypto_db,
                                                                 std::shared_ptr<ApiClient> api,
                                                                 const std::string& user_id,
                                                                 const std::string& device_id,
                                                                 crypto::EncryptionPolicy policy) {
  auto store = crypto::SqliteCryptoStore::adopt(std::move(crypto_db), user_id, device_id);
  if (!store.ok()) return std::move(store).error().with_context("open the crypto store");
  std::shared_ptr<ClientEncryption> out(new ClientEncryption());
  out->api_ = std::move(api);
  out->store_ = std::move(store).value();
  auto pickle_key = out->store_->pickle_key();
  if (!pickle_key.ok()) return std::move(pickle_key).error().with_context("open the crypto store");
  auto machine = crypto::OlmMachine::open(user_id, device_id, out->store_, std::move(pickle_key).value());
  if (!machine.ok()) return std::move(machine).error().with_context("open the encryption machine");
  out->machine_ = std::move(machine).value();
  // Our own keys tell whether this device is verified.
  out->machine_->update_tracked_users({user_id});
  out->sync_ = std::make_unique<crypto::EncryptionSync>(*out->machine_, *out->api_);
  out->sync_->set_policy(policy);
  return out;
}

void ClientEncryption::close_store() {
  sync_->with_machine([this](const crypto::OlmMachine&) {
    store_->close();
    return 0;
  });
}

}  // namespace matrix
