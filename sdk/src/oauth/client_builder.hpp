#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "matrix/client/client.hpp"
#include "matrix/core/result.hpp"
#include "oauth/store_key.hpp"

namespace morvane_sdk_ffi::oauth {

inline constexpr std::string_view kSlidingSyncRefusal =
    "This homeserver does not support Simplified Sliding Sync (SSS). Morvane requires SSS support "
    "(Synapse \u2265 1.110 or Conduit \u2265 0.7). Please use a compatible homeserver.";

inline constexpr int kRequestRetries = 3;
inline constexpr std::chrono::seconds kRequestTimeout{30};

// The media cache limits an account gets until someone sets others.
matrix::store::MediaRetentionPolicy default_media_retention_policy();

// The encryption choices of a new client, from the process-wide trust
// switches as they stand now.
matrix::EncryptionSettings configured_encryption_settings();

// Writes the default retention policy when the media store has no size or
// expiry limit yet.
matrix::Status ensure_media_retention_policy(matrix::store::MediaStore& media);

// The only way an account's library client is made: its homeserver (URL or
// server name), its sealed stores in `folder`, our HTTP client and user
// agent, and the engine's request, refresh, encryption and thread choices.
// The client has no session yet.
asio::awaitable<matrix::Result<std::shared_ptr<matrix::Client>>> build_configured_client(
    std::string server, std::filesystem::path folder, std::optional<StoreKey> key);

// Fails with kSlidingSyncRefusal unless the homeserver offers simplified
// sliding sync (also when its versions cannot be fetched).
asio::awaitable<matrix::Status> probe_sss_support(matrix::Client& client);

// Whether the homeserver announces an OAuth 2.0 authorization server, and
// whether that server offers account creation. Never fail: any trouble
// answers false.
asio::awaitable<bool> supports_oauth(std::string homeserver);
asio::awaitable<bool> supports_registration(std::string homeserver);

}  // namespace morvane_sdk_ffi::oauth
