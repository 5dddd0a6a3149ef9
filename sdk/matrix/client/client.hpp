#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "matrix/api/api_client.hpp"
#include "matrix/api/presence.hpp"
#include "matrix/base/base_client.hpp"
#include "matrix/client/encryption_states.hpp"
#include "matrix/client/own_profile.hpp"
#include "matrix/client/store_config.hpp"
#include "matrix/core/result.hpp"
#include "matrix/http/http_client.hpp"

namespace matrix {

// Which sender devices a message must come from before it is decrypted.
enum class TrustRequirement {
  Untrusted,             // any device
  CrossSignedOrLegacy,   // devices their owner cross-signed, or devices older than cross-signing
};

// Which devices receive a room's keys.
enum class RoomKeyRecipientStrategy {
  AllDevices,
  // All devices, but a send fails while a verified user has a device that
  // user did not sign, or has changed identity.
  ErrorOnVerifiedUserProblem,
  // Only devices their owner's cross-signing identity signed.
  IdentityBased,
};

struct EncryptionSettings {
  bool auto_enable_cross_signing = false;
  bool auto_enable_backups = false;
  bool backup_download_on_decryption_failure = false;
  TrustRequirement decryption_trust = TrustRequirement::Untrusted;
  RoomKeyRecipientStrategy room_key_recipients = RoomKeyRecipientStrategy::AllDevices;

  friend bool operator==(const EncryptionSettings&, const EncryptionSettings&) = default;
};

enum class SlidingSyncVersion {
  None,
  // Simplified sliding sync, served by the homeserver itself.
  Native,
};

class ClientBuilder;
class ClientEncryption;
class SyncEncryption;
namespace crypto {
class EncryptionSync;
}

// One account's client: its homeserver connection, its session and its local
// stores. Made by ClientBuilder; shared by everything that works for the
// account, and destroyed when the last user lets go.
class Client {
 public:
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  ApiClient& api() { return *api_; }
  const ApiClient& api() const { return *api_; }
  const std::shared_ptr<ApiClient>& api_ptr() const { return api_; }
  const std::string& homeserver_url() const { return api_->homeserver_url(); }
  // Shutting it down ends every transfer of this client at once.
  const std::shared_ptr<http::HttpClient>& http() const { return http_; }
  std::optional<Session> session() const { return api_->session(); }

  // The crypto database moves into the encryption once there is a session.
  StoreConfig& stores() { return stores_; }
  // Releases every connection to the stores, after the writes in progress;
  // the client must not touch its stores afterwards. Before dropping a client
  // whose folder is about to be deleted or reopened.
  void pause_stores();
  const EncryptionSettings& encryption_settings() const { return encryption_; }
  bool thread_support() const { return threads_; }
  bool thread_subscriptions() const { return thread_subscriptions_; }

  // Installs a saved session without contacting the homeserver. The session
  // must name a user and a device and carry an access token. A client with
  // stores opens the device's encryption first; when that fails (the crypto
  // store belongs to another device, or is damaged) no session is installed.
  Status restore_session(Session session);

  // Signs in with m.login.password, asking for a refresh token, and makes
  // the answer this client's session. A client with stores then opens the new
  // device's encryption; when that fails the error is answered, though the
  // session stays installed (the server already made the device).
  asio::awaitable<Result<Session>> login_password(std::string user, std::string password,
                                                  std::optional<std::string> initial_device_display_name);

  // The device's end-to-end encryption on the account's "crypto.db": made
  // when the client gets a session and installed as its sync encryption, so
  // a SyncService built afterwards drives it. None before a session, and
  // none for a client without stores. Keeps everything it needs alive.
  std::shared_ptr<crypto::EncryptionSync> encryption() const;

  // The sliding sync versions the homeserver offers, from its supported
  // versions (fetched when not known yet). A failed fetch offers none.
  asio::awaitable<std::vector<SlidingSyncVersion>> available_sliding_sync_versions();

  // The signed-in user, when there is a session.
  std::optional<std::string> user_id() const;

  // What the sync has told us: rooms, account data, event handlers, streams.
  BaseClient& base() { return *base_; }
  EventHandlerRegistry& event_handlers() { return base_->event_handlers(); }
  std::vector<std::shared_ptr<Room>> joined_rooms() const { return base_->joined_rooms(); }
  std::shared_ptr<Room> get_room(const std::string& room_id) const { return base_->get_room(room_id); }

  // The device's end-to-end encryption as the sync drives it; none until set.
  // Set it before the sync starts.
  void set_sync_encryption(std::shared_ptr<SyncEncryption> encryption);
  std::shared_ptr<SyncEncryption> sync_encryption() const;

  asio::awaitable<Result<PresenceStatus>> get_presence(std::string user_id);

  // Key backup, recovery and verification states of this device.
  EncryptionStates& encryption_states() { return *encryption_states_; }
  // The own user's global profile; see OwnProfile.
  OwnProfile& own_profile() { return *own_profile_; }

  // See ApiClient::set_session_saver.
  bool set_session_saver(ApiClient::SessionSaver saver) { return api_->set_session_saver(std::move(saver)); }

 private:
  friend class ClientBuilder;
  Client(std::shared_ptr<http::HttpClient> http, std::shared_ptr<ApiClient> api, StoreConfig stores,
         EncryptionSettings encryption, bool threads, bool thread_subscriptions);

  std::shared_ptr<http::HttpClient> http_;
  std::shared_ptr<ApiClient> api_;
  StoreConfig stores_;
  EncryptionSettings encryption_;
  bool threads_ = false;
  bool thread_subscriptions_ = false;
  std::shared_ptr<BaseClient> base_ = std::make_shared<BaseClient>();
  std::shared_ptr<EncryptionStates> encryption_states_ = std::make_shared<EncryptionStates>();
  std::shared_ptr<OwnProfile> own_profile_ = std::make_shared<OwnProfile>();
  Status open_encryption_(const std::string& user_id, const std::string& device_id);

  mutable std::mutex encryption_mutex_;
  std::shared_ptr<SyncEncryption> sync_encryption_;
  std::shared_ptr<ClientEncryption> encryption_machine_;
};

// Puts a client together. A server given as a URL ("https://…") is used as
// the homeserver's base URL; a bare server name is looked up through its
// /.well-known/matrix/client and the result checked with /versions.
class ClientBuilder {
 public:
  ClientBuilder& server_name_or_homeserver_url(std::string server);
  ClientBuilder& http_client(std::shared_ptr<http::HttpClient> http);
  ClientBuilder& stores(StoreConfig stores);
  // Retries and time limit of every request that sets none of its own.
  ClientBuilder& request_config(int max_retries, std::chrono::milliseconds timeout);
  ClientBuilder& encryption_settings(EncryptionSettings settings);
  ClientBuilder& thread_support(bool threads, bool subscriptions);
  // The scheme used for server-name discovery. Only tests against local
  // servers change it from "https".
  ClientBuilder& discovery_scheme(std::string scheme);

  // The client has no session yet. Without stores it keeps everything in
  // memory only (for throwaway clients that only ask the server questions).
  // Once; afterwards the builder holds neither HTTP client nor stores.
  asio::awaitable<Result<std::shared_ptr<Client>>> build();

 private:
  asio::awaitable<Result<std::string>> resolve_homeserver_();

  std::string server_;
  std::shared_ptr<http::HttpClient> http_;
  std::optional<StoreConfig> stores_;
  std::optional<http::RetryPolicy> retry_;
  std::optional<std::chrono::milliseconds> timeout_;
  EncryptionSettings encryption_;
  bool threads_ = false;
  bool thread_subscriptions_ = false;
  std::string discovery_scheme_ = "https";
};

}  // namespace matrix
