#include "client/app_cache_db.hpp"

#include <utility>

namespace morvane_sdk_ffi::client::backfill {

namespace {

constexpr std::string_view kCoreSchema = R"sql(
CREATE TABLE IF NOT EXISTS backfill_ts (
  room_id TEXT NOT NULL PRIMARY KEY,
  ts_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS media_backoff (
  url TEXT NOT NULL PRIMARY KEY,
  attempts INTEGER NOT NULL,
  deadline INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS room_summary_backoff (
  room_id TEXT NOT NULL PRIMARY KEY,
  attempts INTEGER NOT NULL,
  deadline INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS room_summary_cache (
  room_id TEXT NOT NULL PRIMARY KEY,
  summary_json TEXT NOT NULL,
  fetched_at_secs INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS presence_forbidden (
  user_id TEXT NOT NULL PRIMARY KEY);
CREATE TABLE IF NOT EXISTS bridge_status (
  room_id TEXT NOT NULL PRIMARY KEY,
  is_bridged INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS room_image_pack_cache (
  room_id TEXT NOT NULL,
  state_key TEXT NOT NULL,
  display_name TEXT NOT NULL DEFAULT '',
  checked_at INTEGER NOT NULL,
  PRIMARY KEY (room_id, state_key));
)sql";

constexpr std::string_view kExportSchema = R"sql(
CREATE TABLE IF NOT EXISTS room_export_progress (
  room_id TEXT NOT NULL PRIMARY KEY,
  out_path TEXT NOT NULL,
  format TEXT NOT NULL,
  oldest_event_id TEXT NOT NULL,
  oldest_ts_ms INTEGER NOT NULL,
  events_written INTEGER NOT NULL,
  segments_written INTEGER NOT NULL,
  updated_at_secs INTEGER NOT NULL,
  stop_at_ts_ms INTEGER NOT NULL DEFAULT 0);
)sql";

constexpr std::string_view kMediaIndexSchema = R"sql(
CREATE TABLE IF NOT EXISTS room_media (
  room_id TEXT NOT NULL,
  event_id TEXT NOT NULL,
  ts_ms INTEGER NOT NULL,
  sender TEXT NOT NULL DEFAULT '',
  sender_name TEXT NOT NULL DEFAULT '',
  sender_avatar_mxc TEXT NOT NULL DEFAULT '',
  kind INTEGER NOT NULL,
  caption TEXT NOT NULL DEFAULT '',
  src_mxc TEXT NOT NULL DEFAULT '',
  src_encrypted INTEGER NOT NULL DEFAULT 0,
  src_json TEXT NOT NULL DEFAULT '',
  thumb_mxc TEXT NOT NULL DEFAULT '',
  thumb_encrypted INTEGER NOT NULL DEFAULT 0,
  thumb_json TEXT NOT NULL DEFAULT '',
  media_w INTEGER NOT NULL DEFAULT 0,
  media_h INTEGER NOT NULL DEFAULT 0,
  blurhash TEXT NOT NULL DEFAULT '',
  duration_ms INTEGER NOT NULL DEFAULT 0,
  video_mime TEXT NOT NULL DEFAULT '',
  video_autoplay INTEGER NOT NULL DEFAULT 0,
  video_loop INTEGER NOT NULL DEFAULT 0,
  video_no_audio INTEGER NOT NULL DEFAULT 0,
  video_hide_controls INTEGER NOT NULL DEFAULT 0,
  video_gif INTEGER NOT NULL DEFAULT 0,
  image_animated INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (room_id, event_id));
CREATE INDEX IF NOT EXISTS idx_room_media_room_ts ON room_media (room_id, ts_ms);
CREATE TABLE IF NOT EXISTS room_media_seeded (
  room_id TEXT NOT NULL PRIMARY KEY,
  seeded_at_secs INTEGER NOT NULL);
)sql";

constexpr std::string_view kPruneBackoffAndSummaries = R"sql(
DELETE FROM media_backoff WHERE deadline < strftime('%s','now') - 2592000;
DELETE FROM room_summary_backoff WHERE deadline < strftime('%s','now') - 2592000;
DELETE FROM room_summary_cache WHERE fetched_at_secs < strftime('%s','now') - 2592000;
)sql";

constexpr std::string_view kPruneExports =
    "DELETE FROM room_export_progress WHERE updated_at_secs < strftime('%s','now') - 2592000;";

struct AddedColumn {
  std::string_view name;
  std::string_view statement;
};

constexpr AddedColumn kBridgeColumns[] = {
    {"network_name", "ALTER TABLE bridge_status ADD COLUMN network_name TEXT"},
    {"network_avatar_url", "ALTER TABLE bridge_status ADD COLUMN network_avatar_url TEXT"},
    {"cap_threads", "ALTER TABLE bridge_status ADD COLUMN cap_threads INTEGER"},
    {"checked_at", "ALTER TABLE bridge_status ADD COLUMN checked_at INTEGER"},
};

matrix::Status ensure_export_columns(matrix::store::Database& db) {
  auto has = table_has_column(db, "room_export_progress", "stop_at_ts_ms");
  if (!has.ok()) return std::move(has).error();
  if (*has) return {};
  return db.exec("ALTER TABLE room_export_progress ADD COLUMN stop_at_ts_ms INTEGER NOT NULL DEFAULT 0");
}

// Every step that must succeed for the store to be usable.
matrix::Status prepare_schema(matrix::store::Database& db) {
  if (auto s = db.exec(kCoreSchema); !s) return s;
  if (auto s = db.exec(kExportSchema); !s) return s;
  if (auto s = ensure_export_columns(db); !s) return s;
  if (auto s = ensure_bridge_status_columns(db); !s) return s;
  return db.exec(kMediaIndexSchema);
}

}  // namespace

std::optional<matrix::store::Database> open_app_cache_db(const std::filesystem::path& folder, StoreKeyView key) {
  auto db = open_private_store(folder / kAppCacheFileName, key);
  if (!db) return std::nullopt;
  if (!prepare_schema(*db)) return std::nullopt;
  reset_backfill_ts_once(*db);
  prune_stale_backoff_and_cache_rows(*db);
  return db;
}

matrix::Status ensure_bridge_status_columns(matrix::store::Database& db) {
  for (const auto& column : kBridgeColumns) {
    auto has = table_has_column(db, "bridge_status", column.name);
    if (!has.ok()) return std::move(has).error();
    if (*has) continue;
    if (auto s = db.exec(column.statement); !s) return s;
  }
  return {};
}

void reset_backfill_ts_once(matrix::store::Database& db) {
  auto stmt = db.prepare("PRAGMA user_version");
  if (!stmt.ok()) return;
  auto row = stmt->step();
  if (!row.ok() || !*row) return;
  const std::int64_t version = stmt->column_int64(0);
  stmt = matrix::store::Statement();
  if (version >= 1) return;
  if (!db.exec("DELETE FROM backfill_ts")) return;
  (void)db.exec("PRAGMA user_version = 1");
}

void prune_stale_backoff_and_cache_rows(matrix::store::Database& db) {
  (void)db.exec(kPruneBackoffAndSummaries);
  (void)db.exec(kPruneExports);
}

void load_backfill_ts_conn(matrix::store::Database& db, BackfillPreviews& previews) {
  auto stmt = db.prepare("SELECT room_id, ts_ms FROM backfill_ts");
  if (!stmt.ok()) return;
  std::lock_guard lock(previews.mutex);
  for (;;) {
    auto row = stmt->step();
    if (!row.ok() || !*row) return;
    if (!column_is_text(*stmt, 0) || !column_is_integer(*stmt, 1)) continue;
    const std::int64_t ts_ms = stmt->column_int64(1);
    if (ts_ms <= 0) continue;
    BackfillPreview preview;
    preview.timestamp_ms = static_cast<std::uint64_t>(ts_ms);
    // An entry found in this session is newer than anything stored.
    previews.by_room.try_emplace(stmt->column_text(0), std::move(preview));
  }
}

std::vector<std::string> load_presence_forbidden_conn(matrix::store::Database& db) {
  std::vector<std::string> users;
  auto stmt = db.prepare("SELECT user_id FROM presence_forbidden");
  if (!stmt.ok()) return {};
  for (;;) {
    auto row = stmt->step();
    if (!row.ok() || !*row) break;
    if (column_is_text(*stmt, 0)) users.push_back(stmt->column_text(0));
  }
  return users;
}

void upsert_presence_forbidden_conn(matrix::store::Database& db, std::string_view user_id) {
  auto stmt = db.prepare("INSERT OR IGNORE INTO presence_forbidden (user_id) VALUES (?1)");
  if (!stmt.ok() || !stmt->bind(1, user_id).ok()) return;
  (void)stmt->step();
}

std::vector<KnownRoomPack> read_known_room_packs(matrix::store::Database& db) {
  std::vector<KnownRoomPack> packs;
  auto stmt = db.prepare("SELECT room_id, state_key, display_name FROM room_image_pack_cache");
  if (!stmt.ok()) return {};
  for (;;) {
    auto row = stmt->step();
    if (!row.ok() || !*row) break;
    if (!column_is_text(*stmt, 0) || !column_is_text(*stmt, 1) || !column_is_text(*stmt, 2)) continue;
    packs.push_back({stmt->column_text(0), stmt->column_text(1), stmt->column_text(2)});
  }
  return packs;
}

void upsert_known_room_pack(matrix::store::Database& db, std::string_view room_id, std::string_view state_key,
                            std::string_view display_name, std::int64_t checked_at) {
  auto stmt = db.prepare(
      "INSERT OR REPLACE INTO room_image_pack_cache (room_id, state_key, display_name, checked_at) "
      "VALUES (?1, ?2, ?3, ?4)");
  if (!stmt.ok()) return;
  if (!stmt->bind(1, room_id) || !stmt->bind(2, state_key) || !stmt->bind(3, display_name) ||
      !stmt->bind(4, checked_at))
    return;
  (void)stmt->step();
}

void replace_known_room_packs(matrix::store::Database& db, std::string_view room_id,
                              const std::vector<RoomPackName>& packs, std::int64_t checked_at) {
  if (auto stmt = db.prepare("DELETE FROM room_image_pack_cache WHERE room_id = ?1"); stmt.ok()) {
    if (stmt->bind(1, room_id)) (void)stmt->step();
  }
  for (const auto& pack : packs)
    upsert_known_room_pack(db, room_id, pack.state_key, pack.display_name.value_or(std::string()), checked_at);
}

}  // namespace morvane_sdk_ffi::client::backfill
