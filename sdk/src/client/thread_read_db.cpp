#include "client/thread_read_db.hpp"

#include <algorithm>

#include "matrix/api/room_id.hpp"

namespace morvane_sdk_ffi::client::backfill {

namespace {

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS thread_read_marker (
  room_id TEXT NOT NULL,
  root_id TEXT NOT NULL,
  ts_ms INTEGER NOT NULL,
  PRIMARY KEY (room_id, root_id));
)sql";

constexpr std::size_t kMaxIdBytes = 255;

}  // namespace

std::optional<matrix::store::Database> open_thread_read_db(const std::filesystem::path& folder, StoreKeyView key) {
  auto db = open_private_store(folder / kThreadReadFileName, key);
  if (!db) return std::nullopt;
  if (!db->exec(kSchema)) return std::nullopt;
  return db;
}

std::vector<ThreadReadRow> load_thread_read_markers_conn(matrix::store::Database& db) {
  std::vector<ThreadReadRow> rows;
  auto stmt = db.prepare("SELECT room_id, root_id, ts_ms FROM thread_read_marker");
  if (!stmt.ok()) return {};
  for (;;) {
    auto row = stmt->step();
    if (!row.ok() || !*row) break;
    if (!column_is_text(*stmt, 0) || !column_is_text(*stmt, 1) || !column_is_integer(*stmt, 2)) continue;
    rows.push_back({stmt->column_text(0), stmt->column_text(1), stmt->column_int64(2)});
  }
  return rows;
}

void upsert_thread_read_marker_conn(matrix::store::Database& db, std::string_view room_id, std::string_view root_id,
                                    std::int64_t ts_ms) {
  auto stmt = db.prepare(
      "INSERT INTO thread_read_marker (room_id, root_id, ts_ms) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(room_id, root_id) DO UPDATE SET ts_ms = MAX(ts_ms, excluded.ts_ms)");
  if (!stmt.ok()) return;
  if (!stmt->bind(1, room_id) || !stmt->bind(2, root_id) || !stmt->bind(3, ts_ms)) return;
  (void)stmt->step();
}

void delete_thread_read_marker_conn(matrix::store::Database& db, std::string_view room_id, std::string_view root_id) {
  auto stmt = db.prepare("DELETE FROM thread_read_marker WHERE room_id = ?1 AND root_id = ?2");
  if (!stmt.ok()) return;
  if (!stmt->bind(1, room_id) || !stmt->bind(2, root_id)) return;
  (void)stmt->step();
}

void apply_thread_read_rows(std::map<ThreadReadMarkers::Key, std::uint64_t>& markers,
                            const std::vector<ThreadReadRow>& rows) {
  for (const auto& row : rows) {
    if (row.ts_ms <= 0) continue;
    if (!matrix::parse_room_id(row.room_id).ok() || !is_event_id(row.root_id)) continue;
    markers[{row.room_id, row.root_id}] = static_cast<std::uint64_t>(row.ts_ms);
  }
}

bool is_event_id(std::string_view text) {
  if (text.size() < 2 || text.size() > kMaxIdBytes || text.front() != '$') return false;
  // Control characters and blanks never belong to an id.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
    return false;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return true;
  // The older form "$opaque:server": both halves must be there.
  return colon > 1 && colon + 1 < text.size();
}

}  // namespace morvane_sdk_ffi::client::backfill
