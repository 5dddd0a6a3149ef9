#pragma once

// The engine's own cache store "app_cache.db" in the account's data folder,
// sealed with the account's store key like every other store. For now it
// holds only the users whose presence the homeserver refuses to serve.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "matrix/store/database.hpp"
#include "matrix/store/page_cipher.hpp"

namespace morvane_sdk_ffi::client::backfill {

inline constexpr const char* kAppCacheFileName = "app_cache.db";

// One connection shared by the engine object and its tasks; the engine
// serialises every use through `mutex`. Empty when the store could not open.
struct AppCacheSlot {
  std::mutex mutex;
  std::optional<matrix::store::Database> db;
};

// Opens (creating when missing, owner-only) "app_cache.db" in `folder` with
// its tables. None when opening or preparing fails; failures stay quiet
// because the store is only a cache.
std::optional<matrix::store::Database> open_app_cache_db(
    const std::filesystem::path& folder, std::span<const std::uint8_t, matrix::store::kStoreKeySize> key);

// The user ids of the presence_forbidden table; empty on failure.
std::vector<std::string> load_presence_forbidden_conn(matrix::store::Database& db);
// Records `user_id` in presence_forbidden unless present; errors are ignored.
void upsert_presence_forbidden_conn(matrix::store::Database& db, std::string_view user_id);

}  // namespace morvane_sdk_ffi::client::backfill
