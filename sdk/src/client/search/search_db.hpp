#pragma once

// "search_index.db": the full-text index of message bodies. Opening and its
// schema; the indexing and the queries build on this.

#include <filesystem>
#include <optional>

#include "client/store_files.hpp"

namespace morvane_sdk_ffi::client::search {

inline constexpr const char* kSearchIndexFileName = "search_index.db";

using SearchSlot = backfill::StoreSlot;

// Creates what is missing of the index: the message table with its room
// index, the full-text table over its bodies with the triggers that keep it
// in step, the one-row state table, and the thread column that older files
// lack. Changes no row of an existing file.
matrix::Status ensure_schema(matrix::store::Database& db);

}  // namespace morvane_sdk_ffi::client::search

namespace morvane_sdk_ffi::client::backfill {

// Opens (creating when missing, owner-only) "search_index.db" in `folder`
// and ensures its schema. None on any failure.
std::optional<matrix::store::Database> open_search_db(const std::filesystem::path& folder, StoreKeyView key);

}  // namespace morvane_sdk_ffi::client::backfill
