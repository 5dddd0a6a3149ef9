#pragma once

#include <filesystem>
#include <optional>

#include "matrix/client/store_config.hpp"
#include "matrix/core/result.hpp"
#include "oauth/store_key.hpp"

namespace morvane_sdk_ffi::upsert_media_store {

// Where an account's stores live and the key that seals them.
struct SqliteStoreSettings {
  std::filesystem::path folder;
  std::optional<oauth::StoreKey> key;
};

// Opens the account's four stores. The stores hold messages, keys and
// tokens, so they are never opened unsealed: without a key this fails.
matrix::Result<matrix::StoreConfig> build_store_config(const SqliteStoreSettings& settings);

}  // namespace morvane_sdk_ffi::upsert_media_store
