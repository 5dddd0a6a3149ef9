#pragma once

#include <memory>
#include <string>

#include "matrix/api/api_client.hpp"
#include "matrix/core/result.hpp"
#include "matrix/crypto/encryption_sync.hpp"
#include "matrix/crypto/olm_machine.hpp"
#include "matrix/crypto/sqlite_crypto_store.hpp"
#include "matrix/store/database.hpp"

namespace matrix {

struct EncryptionSettings;

// The client builder's settings as the encryption machine can honour them
// today. Without cross-signing, "only devices their owner's identity signed"
// becomes "only devices verified on this device", never "every device"; a
// verified-user problem cannot arise yet, so that strategy shares with every
// device. "Cross-signed or older than cross-signing" refuses senders whose
// device we do not know or whose keys do not match.
crypto::EncryptionPolicy encryption_policy_of(const EncryptionSettings& settings);

// One device's end-to-end encryption: the crypto store on the account's
// sealed "crypto.db", the machine restored from it and the sync half that
// drives it. Everything here lives as long as the last holder of sync().
class ClientEncryption {
 public:
  // Takes over `crypto_db` (already open with the store key); it must belong
  // to this user and device, or be new.
  static Result<std::shared_ptr<ClientEncryption>> open(store::Database crypto_db, std::shared_ptr<ApiClient> api,
                                                        const std::string& user_id, const std::string& device_id,
                                                        crypto::EncryptionPolicy policy);
  ClientEncryption(const ClientEncryption&) = delete;
  ClientEncryption& operator=(const ClientEncryption&) = delete;

  const std::string& user_id() const { return machine_->user_id(); }
  const std::string& device_id() const { return machine_->device_id(); }
  // Shares ownership of this whole object.
  std::shared_ptr<crypto::EncryptionSync> sync(const std::shared_ptr<ClientEncryption>& self) const {
    return {self, sync_.get()};
  }
  crypto::EncryptionSync& sync() { return *sync_; }
  // Closes the store after the machine's current step; later saves fail.
  void close_store();

 private:
  ClientEncryption() = default;

  // Declared in the order they depend on each other; destroyed in reverse.
  std::shared_ptr<ApiClient> api_;
  std::shared_ptr<crypto::SqliteCryptoStore> store_;
  std::unique_ptr<crypto::OlmMachine> machine_;
  std::unique_ptr<crypto::EncryptionSync> sync_;
};

}  // namespace matrix
