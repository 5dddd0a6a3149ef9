#include "oauth/client_builder.hpp"

#include <nlohmann/json.hpp>

#include "client/identity.hpp"
#include "matrix/api/url.hpp"
#include "oauth/sdk_http_client.hpp"
#include "upsert_media_store/build_store_config.hpp"

namespace morvane_sdk_ffi::oauth {

namespace {

using matrix::EncryptionSettings;
using matrix::RoomKeyRecipientStrategy;
using matrix::TrustRequirement;

// The authorization server metadata of the homeserver, or an error.
asio::awaitable<matrix::Result<nlohmann::json>> fetch_auth_metadata(std::string homeserver) {
  auto executor = co_await asio::this_coro::executor;
  matrix::ClientBuilder builder;
  builder.server_name_or_homeserver_url(std::move(homeserver)).http_client(build_sdk_http_client(executor));
  auto client = co_await builder.build();
  if (!client.ok()) co_return std::move(client).error();
  matrix::RequestOptions options;
  options.authenticated = false;
  options.timeout = kRequestTimeout;
  const std::string stable = matrix::make_path({"_matrix", "client", "v1", "auth_metadata"});
  const std::string unstable =
      matrix::make_path({"_matrix", "client", "unstable", "org.matrix.msc2965", "auth_metadata"});
  auto answer = co_await (*client)->api().request_json("GET", stable, {}, std::nullopt, options);
  if (!answer.ok()) answer = co_await (*client)->api().request_json("GET", unstable, {}, std::nullopt, options);
  if (answer.ok() && !answer->is_object()) co_return matrix::Error::parse("authorization server metadata is not an object");
  co_return answer;
}

}  // namespace

matrix::store::MediaRetentionPolicy default_media_retention_policy() {
  matrix::store::MediaRetentionPolicy policy;
  policy.max_cache_size = 419'430'400;
  policy.max_file_size = 20'971'520;
  policy.last_access_expiry = std::chrono::seconds(5'184'000);
  policy.cleanup_frequency = std::chrono::seconds(86'400);
  return policy;
}

EncryptionSettings configured_encryption_settings() {
  EncryptionSettings settings;
  settings.auto_enable_cross_signing = true;
  settings.auto_enable_backups = true;
  settings.backup_download_on_decryption_failure = true;
  const bool exclude = client::identity::exclude_insecure_devices();
  const bool block = client::identity::block_sends_on_unverified_devices();
  settings.decryption_trust = exclude ? TrustRequirement::CrossSignedOrLegacy : TrustRequirement::Untrusted;
  if (exclude)
    settings.room_key_recipients = RoomKeyRecipientStrategy::IdentityBased;
  else if (block)
    settings.room_key_recipients = RoomKeyRecipientStrategy::ErrorOnVerifiedUserProblem;
  else
    settings.room_key_recipients = RoomKeyRecipientStrategy::AllDevices;
  return settings;
}

matrix::Status ensure_media_retention_policy(matrix::store::MediaStore& media) {
  auto lock = media.lock();
  auto current = media.retention_policy();
  if (!current.ok()) return std::move(current).error();
  if (!current->has_no_limits()) return {};
  auto written = media.set_retention_policy(default_media_retention_policy());
  if (!written.ok()) return std::move(written).error().with_context("set default media retention policy");
  return {};
}

asio::awaitable<matrix::Result<std::shared_ptr<matrix::Client>>> build_configured_client(
    std::string server, std::filesystem::path folder, std::optional<StoreKey> key) {
  auto stores = upsert_media_store::build_store_config({std::move(folder), key});
  if (key) key->fill(0);
  if (!stores.ok()) co_return std::move(stores).error();

  auto executor = co_await asio::this_coro::executor;
  matrix::ClientBuilder builder;
  builder.server_name_or_homeserver_url(std::move(server))
      .stores(std::move(*stores))
      .http_client(build_sdk_http_client(executor))
      .request_config(kRequestRetries, kRequestTimeout)
      .encryption_settings(configured_encryption_settings())
      .thread_support(/*threads=*/true, /*subscriptions=*/false);
  auto built = co_await builder.build();
  if (!built.ok()) co_return std::move(built).error().with_context("build the Matrix client");

  auto client = std::move(*built);
  auto policy = ensure_media_retention_policy(*client->stores().media);
  if (!policy.ok()) co_return std::move(policy).error();
  co_return client;
}

asio::awaitable<matrix::Status> probe_sss_support(matrix::Client& client) {
  auto versions = co_await client.available_sliding_sync_versions();
  bool offered = false;
  for (auto v : versions) offered = offered || v != matrix::SlidingSyncVersion::None;
  if (offered) co_return matrix::Status{};
  co_return matrix::Error::refused(std::string(kSlidingSyncRefusal));
}

asio::awaitable<bool> supports_oauth(std::string homeserver) {
  auto metadata = co_await fetch_auth_metadata(std::move(homeserver));
  co_return metadata.ok();
}

asio::awaitable<bool> supports_registration(std::string homeserver) {
  auto metadata = co_await fetch_auth_metadata(std::move(homeserver));
  if (!metadata.ok()) co_return false;
  auto prompts = metadata->find("prompt_values_supported");
  if (prompts == metadata->end() || !prompts->is_array()) co_return false;
  bool create = false;
  for (const auto& p : *prompts) create = create || (p.is_string() && p.get<std::string>() == "create");
  co_return create;
}

}  // namespace morvane_sdk_ffi::oauth
