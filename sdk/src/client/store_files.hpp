#pragma once

// Opening the engine's own SQLite files. Each one is sealed with the
// account's store key like the library's stores, and kept owner-only along
// with its write-ahead log and shared-memory companions.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "matrix/store/database.hpp"
#include "matrix/store/page_cipher.hpp"
#include "matrix/store/statement.hpp"

namespace morvane_sdk_ffi::client::backfill {

using StoreKeyView = std::span<const std::uint8_t, matrix::store::kStoreKeySize>;

// One connection shared by the engine object and its tasks; every use takes
// `mutex` and finds `db` empty when the store could not be opened.
struct StoreSlot {
  std::mutex mutex;
  std::optional<matrix::store::Database> db;
};

// Drops the slot's connection, which closes it.
void close_store_slot(StoreSlot& slot);

// Opens (creating when missing) the sealed database at `path`. The file and
// any companion left by an earlier run are narrowed to 0600 first, so a copy
// restored with wider permissions does not stay readable by others. None on
// any failure, a wrong key or a damaged file included.
std::optional<matrix::store::Database> open_private_store(const std::filesystem::path& path, StoreKeyView key);

// Whether `table` has a column named `column`; an error when the table's
// columns cannot be listed.
matrix::Result<bool> table_has_column(matrix::store::Database& db, std::string_view table, std::string_view column);

// Column type checks for readers that skip rows they cannot read.
bool column_is_text(const matrix::store::Statement& stmt, int column);
bool column_is_integer(const matrix::store::Statement& stmt, int column);

}  // namespace morvane_sdk_ffi::client::backfill
