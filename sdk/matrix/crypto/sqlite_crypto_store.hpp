#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "matrix/core/result.hpp"
#include "matrix/crypto/crypto_store.hpp"
#include "matrix/crypto/secure_buffer.hpp"
#include "matrix/store/database.hpp"

namespace matrix::crypto {

// The crypto store kept in the account's sealed SQLite database. It belongs to
// one user id and device id and refuses to open for any other.
class SqliteCryptoStore final : public CryptoStore {
 public:
  static Result<std::unique_ptr<SqliteCryptoStore>> open(const std::filesystem::path& path,
                                                        std::span<const std::uint8_t, store::kStoreKeySize> key,
                                                        const std::string& user_id, const std::string& device_id,
                                                        const store::OpenOptions& options = {});
  // Takes over a database already opened with the store key (the account's
  // "crypto.db"), with the same checks as open().
  static Result<std::unique_ptr<SqliteCryptoStore>> adopt(store::Database db, const std::string& user_id,
                                                         const std::string& device_id);

  // The key the machine seals its pickles with, made at random on first use
  // and kept inside this sealed store, so the store key alone reopens the device.
  Result<SecureBuffer> pickle_key();

  Status atomically(const std::function<Status()>& body) override;

  Result<std::optional<std::string>> load_account() override;
  Status save_account(const std::string& pickle, const nlohmann::json& account_state) override;
  Result<nlohmann::json> load_account_state() override;

  Result<std::vector<StoredOlmSession>> load_olm_sessions() override;
  Status save_olm_session(const StoredOlmSession& session) override;

  Result<std::vector<StoredInboundGroupSession>> load_inbound_group_sessions() override;
  Status save_inbound_group_session(const StoredInboundGroupSession& session) override;

  Result<std::vector<StoredOutboundGroupSession>> load_outbound_group_sessions() override;
  Status save_outbound_group_session(const StoredOutboundGroupSession& session) override;
  Status remove_outbound_group_session(const std::string& room_id) override;

  Result<nlohmann::json> load_devices() override;
  Status save_devices(const std::string& user_id, const nlohmann::json& devices) override;
  Result<std::map<std::string, bool>> load_tracked_users() override;
  Status save_tracked_user(const std::string& user_id, bool dirty) override;
  Status remove_tracked_user(const std::string& user_id) override;

  Result<nlohmann::json> load_identities() override;
  Status save_identity(const std::string& user_id, const nlohmann::json& identity) override;

  Result<std::optional<MessageIndexRecord>> load_message_index(const std::string& session_id,
                                                               std::uint32_t index) override;
  Status save_message_index(const std::string& session_id, std::uint32_t index,
                            const MessageIndexRecord& record) override;

  // Closes the database; later saves and loads fail.
  void close() { db_.close(); }

 private:
  explicit SqliteCryptoStore(store::Database db) : db_(std::move(db)) {}
  Status migrate_();
  Status claim_owner_(const std::string& user_id, const std::string& device_id);
  Status closed_check_() const;

  store::Database db_;
  bool in_transaction_ = false;
};

}  // namespace matrix::crypto
