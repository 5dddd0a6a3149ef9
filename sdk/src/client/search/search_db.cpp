#include "client/search/search_db.hpp"

#include <utility>

namespace morvane_sdk_ffi::client::search {

namespace {

// The full-text table keeps no copy of the bodies: it reads them from
// message_index by rowid, and the triggers feed it every change.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS message_index (
  event_id TEXT NOT NULL PRIMARY KEY,
  room_id TEXT NOT NULL,
  sender TEXT NOT NULL DEFAULT '',
  sender_name TEXT NOT NULL DEFAULT '',
  ts INTEGER NOT NULL,
  body TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS idx_msg_room ON message_index(room_id);
CREATE VIRTUAL TABLE IF NOT EXISTS message_fts USING fts5(
  body,
  content='message_index',
  content_rowid='rowid',
  tokenize='unicode61 remove_diacritics 2');
CREATE TRIGGER IF NOT EXISTS message_ai AFTER INSERT ON message_index BEGIN
  INSERT INTO message_fts(rowid, body) VALUES (new.rowid, new.body);
END;
CREATE TRIGGER IF NOT EXISTS message_ad AFTER DELETE ON message_index BEGIN
  INSERT INTO message_fts(message_fts, rowid, body) VALUES('delete', old.rowid, old.body);
END;
CREATE TRIGGER IF NOT EXISTS message_au AFTER UPDATE ON message_index BEGIN
  INSERT INTO message_fts(message_fts, rowid, body) VALUES('delete', old.rowid, old.body);
  INSERT INTO message_fts(rowid, body) VALUES (new.rowid, new.body);
END;
CREATE TABLE IF NOT EXISTS search_state (
  id INTEGER PRIMARY KEY CHECK (id = 0),
  backfill_done INTEGER NOT NULL DEFAULT 0);
INSERT OR IGNORE INTO search_state (id, backfill_done) VALUES (0, 0);
)sql";

}  // namespace

matrix::Status ensure_schema(matrix::store::Database& db) {
  if (auto s = db.exec(kSchema); !s) return s;
  auto has = backfill::table_has_column(db, "message_index", "thread_root_id");
  if (!has.ok()) return std::move(has).error();
  if (*has) return {};
  return db.exec("ALTER TABLE message_index ADD COLUMN thread_root_id TEXT NOT NULL DEFAULT ''");
}

}  // namespace morvane_sdk_ffi::client::search

namespace morvane_sdk_ffi::client::backfill {

std::optional<matrix::store::Database> open_search_db(const std::filesystem::path& folder, StoreKeyView key) {
  auto db = open_private_store(folder / search::kSearchIndexFileName, key);
  if (!db) return std::nullopt;
  if (!search::ensure_schema(*db)) return std::nullopt;
  return db;
}

}  // namespace morvane_sdk_ffi::client::backfill
