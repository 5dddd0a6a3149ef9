#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/core/result.hpp"

namespace matrix::crypto {

// What the encryption machine keeps between runs. Olm and Megolm state is held
// only as libolm pickles sealed with the pickle key; the store may add its own
// sealing on top.
struct StoredOlmSession {
  std::string sender_key;  // the other device's Curve25519 key
  std::string session_id;
  std::string pickle;
  std::int64_t created_ms = 0;
  std::int64_t last_used_ms = 0;
};

struct StoredInboundGroupSession {
  std::string room_id;
  std::string sender_key;
  std::string session_id;
  std::string signing_key;  // the sender's claimed ed25519 key
  std::string pickle;
  bool forwarded = false;
  std::vector<std::string> forwarding_chain;
};

struct StoredOutboundGroupSession {
  std::string room_id;
  std::string session_id;
  std::string pickle;
  std::int64_t created_ms = 0;
  std::uint64_t message_count = 0;
  // user id -> device ids the room key went to, with the index it was shared at.
  nlohmann::json shared_with = nlohmann::json::object();
  nlohmann::json settings = nlohmann::json::object();
};

// Key of the replay record of one decrypted Megolm message.
struct MessageIndexRecord {
  std::string event_id;
  std::int64_t origin_server_ts = 0;
};

// Saves and loads report failure: a lost write means lost keys, and a failed
// read taken for "nothing stored" would replace the device's keys with new ones.
class CryptoStore {
 public:
  virtual ~CryptoStore() = default;

  // Runs `body` so that the saves it makes land together or not at all.
  virtual Status atomically(const std::function<Status()>& body) { return body(); }

  virtual Result<std::optional<std::string>> load_account() = 0;
  virtual Status save_account(const std::string& pickle, const nlohmann::json& account_state) = 0;
  virtual Result<nlohmann::json> load_account_state() = 0;

  virtual Result<std::vector<StoredOlmSession>> load_olm_sessions() = 0;
  virtual Status save_olm_session(const StoredOlmSession& session) = 0;

  virtual Result<std::vector<StoredInboundGroupSession>> load_inbound_group_sessions() = 0;
  virtual Status save_inbound_group_session(const StoredInboundGroupSession& session) = 0;

  virtual Result<std::vector<StoredOutboundGroupSession>> load_outbound_group_sessions() = 0;
  virtual Status save_outbound_group_session(const StoredOutboundGroupSession& session) = 0;
  virtual Status remove_outbound_group_session(const std::string& room_id) = 0;

  // user id -> device id -> stored device (see to_json(DeviceInfo)).
  virtual Result<nlohmann::json> load_devices() = 0;
  virtual Status save_devices(const std::string& user_id, const nlohmann::json& devices) = 0;
  // user id -> whether its device list is out of date.
  virtual Result<std::map<std::string, bool>> load_tracked_users() = 0;
  virtual Status save_tracked_user(const std::string& user_id, bool dirty) = 0;
  virtual Status remove_tracked_user(const std::string& user_id) = 0;

  // user id -> stored cross-signing identity (see to_json(UserIdentity)).
  virtual Result<nlohmann::json> load_identities() = 0;
  virtual Status save_identity(const std::string& user_id, const nlohmann::json& identity) = 0;

  virtual Result<std::optional<MessageIndexRecord>> load_message_index(const std::string& session_id,
                                                                       std::uint32_t index) = 0;
  virtual Status save_message_index(const std::string& session_id, std::uint32_t index,
                                    const MessageIndexRecord& record) = 0;
};

// Keeps everything in memory: for tests, and for accounts that opt out of persistence.
class MemoryCryptoStore final : public CryptoStore {
 public:
  Result<std::optional<std::string>> load_account() override { return account_; }
  Status save_account(const std::string& pickle, const nlohmann::json& account_state) override {
    account_ = pickle;
    account_state_ = account_state;
    return {};
  }
  Result<nlohmann::json> load_account_state() override { return account_state_; }

  Result<std::vector<StoredOlmSession>> load_olm_sessions() override;
  Status save_olm_session(const StoredOlmSession& session) override {
    olm_sessions_[session.sender_key + "|" + session.session_id] = session;
    return {};
  }

  Result<std::vector<StoredInboundGroupSession>> load_inbound_group_sessions() override;
  Status save_inbound_group_session(const StoredInboundGroupSession& session) override {
    inbound_[session.room_id + "|" + session.sender_key + "|" + session.session_id] = session;
    return {};
  }

  Result<std::vector<StoredOutboundGroupSession>> load_outbound_group_sessions() override;
  Status save_outbound_group_session(const StoredOutboundGroupSession& session) override {
    outbound_[session.room_id] = session;
    return {};
  }
  Status remove_outbound_group_session(const std::string& room_id) override {
    outbound_.erase(room_id);
    return {};
  }

  Result<nlohmann::json> load_devices() override { return devices_; }
  Status save_devices(const std::string& user_id, const nlohmann::json& devices) override {
    devices_[user_id] = devices;
    return {};
  }
  Result<std::map<std::string, bool>> load_tracked_users() override { return tracked_; }
  Status save_tracked_user(const std::string& user_id, bool dirty) override {
    tracked_[user_id] = dirty;
    return {};
  }
  Status remove_tracked_user(const std::string& user_id) override {
    tracked_.erase(user_id);
    return {};
  }

  Result<nlohmann::json> load_identities() override { return identities_; }
  Status save_identity(const std::string& user_id, const nlohmann::json& identity) override {
    identities_[user_id] = identity;
    return {};
  }

  Result<std::optional<MessageIndexRecord>> load_message_index(const std::string& session_id,
                                                               std::uint32_t index) override;
  Status save_message_index(const std::string& session_id, std::uint32_t index,
                            const MessageIndexRecord& record) override {
    indices_[{session_id, index}] = record;
    return {};
  }

 private:
  std::optional<std::string> account_;
  nlohmann::json account_state_ = nlohmann::json::object();
  std::map<std::string, StoredOlmSession> olm_sessions_;
  std::map<std::string, StoredInboundGroupSession> inbound_;
  std::map<std::string, StoredOutboundGroupSession> outbound_;
  nlohmann::json devices_ = nlohmann::json::object();
  std::map<std::string, bool> tracked_;
  nlohmann::json identities_ = nlohmann::json::object();
  std::map<std::pair<std::string, std::uint32_t>, MessageIndexRecord> indices_;
};

}  // namespace matrix::crypto
