#include "matrix/client/client.hpp"

#include <nlohmann/json.hpp>

#include "matrix/api/url.hpp"
#include "matrix/client/client_encryption.hpp"
#include "matrix/core/log.hpp"
#include "matrix/http/json_body.hpp"
#include "matrix/sync/sync_encryption.hpp"

namespace matrix {

namespace {

constexpr std::string_view kSimplifiedSlidingSync = "org.matrix.simplified_msc3575";

bool looks_like_url(std::string_view server) { return server.find("://") != std::string_view::npos; }

std::string trim_trailing_slashes(std::string url) {
  while (url.size() > 1 && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

Client::Client(std::shared_ptr<http::HttpClient> http, std::shared_ptr<ApiClient> api, StoreConfig stores,
               EncryptionSettings encryption, bool threads, bool thread_subscriptions)
    : http_(std::move(http)),
      api_(std::move(api)),
      stores_(std::move(stores)),
      encryption_(encryption),
      threads_(threads),
      thread_subscriptions_(thread_subscriptions) {}

void Client::pause_stores() {
  std::shared_ptr<ClientEncryption> encryption;
  {
    std::lock_guard lock(encryption_mutex_);
    encryption = encryption_machine_;
  }
  if (encryption) encryption->close_store();
  stores_.state.close();
  stores_.event_cache.close();
  if (stores_.media) stores_.media->close();
  stores_.crypto.close();
}

Status Client::restore_session(Session session) {
  if (session.user_id.empty() || session.device_id.empty() || session.access_token.empty())
    return Error::invalid_argument("the session lacks a user id, device id or access token");
  session.homeserver_url = api_->homeserver_url();
  if (auto opened = open_encryption_(session.user_id, session.device_id); !opened.ok()) return opened;
  api_->set_session(std::move(session));
  return {};
}

asio::awaitable<Result<Session>> Client::login_password(std::string user, std::string password,
                                                        std::optional<std::string> initial_device_display_name) {
  auto session = co_await api_->login_password(std::move(user), std::move(password),
                                               std::move(initial_device_display_name));
  if (!session.ok()) co_return session;
  Status opened = open_encryption_(session->user_id, session->device_id);
  if (!opened.ok()) co_return std::move(opened).error();
  co_return session;
}

Status Client::open_encryption_(const std::string& user_id, const std::string& device_id) {
  std::lock_guard lock(encryption_mutex_);
  if (encryption_machine_) {
    if (encryption_machine_->user_id() == user_id && encryption_machine_->device_id() == device_id) return {};
    return Error::invalid_argument("this client's encryption belongs to another device");
  }
  // A client kept in memory only has nowhere to keep keys.
  if (!stores_.crypto.is_open()) return {};
  auto opened = ClientEncryption::open(std::move(stores_.crypto), api_, user_id, device_id, encryption_policy_of(encryption_));
  if (!opened.ok()) {
    log::get(log::kTarget)->error("end-to-end encryption unavailable: {}", opened.error().describe());
    return std::move(opened).error();
  }
  encryption_machine_ = std::move(opened).value();
  sync_encryption_ = encryption_machine_->sync(encryption_machine_);
  // The sync decrypts room events once, for the summaries and the handlers.
  std::weak_ptr<crypto::EncryptionSync> weak_sync = encryption_machine_->sync(encryption_machine_);
  base_->set_room_event_decryptor(
      [weak_sync](const std::string& room_id, const nlohmann::json& event) -> BaseClient::RoomEventDecryption {
        auto sync = weak_sync.lock();
        if (!sync) {
          crypto::DecryptionFailure closed;
          closed.cause = crypto::DecryptionFailureCause::StoreFailure;
          closed.message = "the encryption is closed";
          return closed;
        }
        return sync->decrypt(room_id, event);
      });
  std::weak_ptr<EncryptionStates> weak_states = encryption_states_;
  encryption_machine_->sync().set_own_verification_listener([weak_states](bool verified) {
    if (auto states = weak_states.lock()) {
      states->verification().set(verified ? VerificationState::Verified : VerificationState::Unverified);
    }
  });
  // A restarted device reads its inbox on from where the machine stopped;
  // from the start it would get already-decrypted messages again.
  auto since = encryption_machine_->sync().with_machine(
      [](const crypto::OlmMachine& machine) { return machine.to_device_since(); });
  if (since && !base_->to_device_since()) base_->set_to_device_since(*since);
  return {};
}

std::shared_ptr<crypto::EncryptionSync> Client::encryption() const {
  std::lock_guard lock(encryption_mutex_);
  if (!encryption_machine_) return nullptr;
  return encryption_machine_->sync(encryption_machine_);
}

std::optional<std::string> Client::user_id() const {
  auto current = api_->session();
  if (!current) return std::nullopt;
  return current->user_id;
}

void Client::set_sync_encryption(std::shared_ptr<SyncEncryption> encryption) {
  std::lock_guard lock(encryption_mutex_);
  sync_encryption_ = std::move(encryption);
}

std::shared_ptr<SyncEncryption> Client::sync_encryption() const {
  std::lock_guard lock(encryption_mutex_);
  return sync_encryption_;
}

asio::awaitable<Result<PresenceStatus>> Client::get_presence(std::string user_id) {
  co_return co_await matrix::get_presence(*api_, std::move(user_id));
}

asio::awaitable<std::vector<SlidingSyncVersion>> Client::available_sliding_sync_versions() {
  auto versions = co_await api_->versions();
  std::vector<SlidingSyncVersion> offered;
  if (versions.ok() && versions->has_unstable_feature(kSimplifiedSlidingSync))
    offered.push_back(SlidingSyncVersion::Native);
  co_return offered;
}

ClientBuilder& ClientBuilder::server_name_or_homeserver_url(std::string server) {
  server_ = std::move(server);
  return *this;
}

ClientBuilder& ClientBuilder::http_client(std::shared_ptr<http::HttpClient> http) {
  http_ = std::move(http);
  return *this;
}

ClientBuilder& ClientBuilder::stores(StoreConfig stores) {
  stores_ = std::move(stores);
  return *this;
}

ClientBuilder& ClientBuilder::request_config(int max_retries, std::chrono::milliseconds timeout) {
  http::RetryPolicy policy;
  policy.max_attempts = max_retries + 1;
  retry_ = policy;
  timeout_ = timeout;
  return *this;
}

ClientBuilder& ClientBuilder::encryption_settings(EncryptionSettings settings) {
  encryption_ = settings;
  return *this;
}

ClientBuilder& ClientBuilder::thread_support(bool threads, bool subscriptions) {
  threads_ = threads;
  thread_subscriptions_ = subscriptions;
  return *this;
}

ClientBuilder& ClientBuilder::discovery_scheme(std::string scheme) {
  discovery_scheme_ = std::move(scheme);
  return *this;
}

asio::awaitable<Result<std::string>> ClientBuilder::resolve_homeserver_() {
  if (looks_like_url(server_)) co_return trim_trailing_slashes(server_);
  const bool plausible_name = !server_.empty() && server_.find_first_of("/?#@ \t\r\n") == std::string::npos;
  if (!plausible_name) co_return Error::invalid_argument("not a homeserver URL or server name");

  const std::string fallback = discovery_scheme_ + "://" + server_;
  std::string base_url = fallback;
  ApiClient discovery(http_, fallback);
  RequestOptions options;
  options.authenticated = false;
  options.retry = retry_;
  options.timeout = timeout_;
  const std::string path = make_path({".well-known", "matrix", "client"});
  QueryParams no_query;
  auto answer = co_await discovery.send("GET", path, std::move(no_query), std::nullopt, options);
  if (!answer.ok()) co_return std::move(answer).error().with_context("server discovery");
  if (answer->status != 404) {
    if (!answer->is_success())
      co_return Error::from_http(answer->status, answer->body).with_context("server discovery");
    auto json = http::parse_json_body(*answer);
    const nlohmann::json* base = nullptr;
    if (json.ok() && json->is_object()) {
      auto hs = json->find("m.homeserver");
      if (hs != json->end() && hs->is_object()) {
        auto b = hs->find("base_url");
        if (b != hs->end() && b->is_string()) base = &*b;
      }
    }
    if (!base || !looks_like_url(base->get<std::string>()))
      co_return Error::parse("the server's /.well-known/matrix/client names no homeserver base_url")
          .with_context("server discovery");
    base_url = trim_trailing_slashes(base->get<std::string>());
  }
  // A server without a discovery file may still be the homeserver itself;
  // either way the base URL must answer as one.
  ApiClient probe(http_, base_url);
  auto versions = co_await probe.versions();
  if (!versions.ok()) co_return std::move(versions).error().with_context("server discovery");
  co_return base_url;
}

asio::awaitable<Result<std::shared_ptr<Client>>> ClientBuilder::build() {
  if (!http_) co_return Error::invalid_argument("no HTTP client");
  // A builder is used once: it lets go of the HTTP client and the stores
  // however the building ends, so it cannot keep them past their runtime.
  struct Release {
    ClientBuilder& b;
    ~Release() {
      b.http_.reset();
      b.stores_.reset();
    }
  } release{*this};
  auto base_url = co_await resolve_homeserver_();
  if (!base_url.ok()) co_return std::move(base_url).error();
  auto api = std::make_shared<ApiClient>(http_, std::move(*base_url));
  api->set_default_request_options(retry_, timeout_);
  StoreConfig stores = stores_ ? std::move(*stores_) : StoreConfig{};
  stores_.reset();
  co_return std::shared_ptr<Client>(
      new Client(http_, std::move(api), std::move(stores), encryption_, threads_, thread_subscriptions_));
}

}  // namespace matrix
