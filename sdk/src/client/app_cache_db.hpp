#pragma once

// The engine's own cache store "app_cache.db" in the account's data folder:
// small per-room and per-server facts that can always be rebuilt from the
// homeserver (download back-off, room summaries, presence refusals, bridge
// status, known image packs, backfill times, export checkpoints, the room
// media index). Sealed with the account's store key like every other store.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/room_list/backfill_previews.hpp"
#include "client/store_files.hpp"

namespace morvane_sdk_ffi::client::backfill {

inline constexpr const char* kAppCacheFileName = "app_cache.db";

using AppCacheSlot = StoreSlot;

// Opens (creating when missing, owner-only) "app_cache.db" in `folder`:
// creates the tables, adds the columns older files lack, empties
// backfill_ts once per file and prunes back-off, summary and export rows
// older than 30 days. None when opening or preparing fails; failures stay
// quiet because the store is only a cache.
std::optional<matrix::store::Database> open_app_cache_db(const std::filesystem::path& folder, StoreKeyView key);

// The bridge_status columns added after its first version.
matrix::Status ensure_bridge_status_columns(matrix::store::Database& db);
// Empties backfill_ts the first time a file is opened by this version.
void reset_backfill_ts_once(matrix::store::Database& db);
// Drops back-off and summary rows, and export checkpoints, older than 30 days.
void prune_stale_backoff_and_cache_rows(matrix::store::Database& db);

// Seeds `previews` with every stored backfill time above 0, leaving rooms
// that already have an entry as they are.
void load_backfill_ts_conn(matrix::store::Database& db, BackfillPreviews& previews);

// The user ids of the presence_forbidden table; empty on failure.
std::vector<std::string> load_presence_forbidden_conn(matrix::store::Database& db);
// Records `user_id` in presence_forbidden unless present; errors are ignored.
void upsert_presence_forbidden_conn(matrix::store::Database& db, std::string_view user_id);

// One image pack of a room as the cache keeps it.
struct KnownRoomPack {
  std::string room_id;
  std::string state_key;
  std::string display_name;
  friend bool operator==(const KnownRoomPack&, const KnownRoomPack&) = default;
};

// A pack handed to replace_known_room_packs.
struct RoomPackName {
  std::string state_key;
  std::optional<std::string> display_name;
};

std::vector<KnownRoomPack> read_known_room_packs(matrix::store::Database& db);
void upsert_known_room_pack(matrix::store::Database& db, std::string_view room_id, std::string_view state_key,
                            std::string_view display_name, std::int64_t checked_at);
// The room's packs become exactly `packs`, each stamped `checked_at` (Unix
// seconds). Statement by statement: a failing one does not stop the rest.
void replace_known_room_packs(matrix::store::Database& db, std::string_view room_id,
                              const std::vector<RoomPackName>& packs, std::int64_t checked_at);

}  // namespace morvane_sdk_ffi::client::backfill
