#include "client/app_cache_db.hpp"

namespace morvane_sdk_ffi::client::backfill {

namespace {

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS presence_forbidden (user_id TEXT NOT NULL PRIMARY KEY);";

}  // namespace

std::optional<matrix::store::Database> open_app_cache_db(
    const std::filesystem::path& folder, std::span<const std::uint8_t, matrix::store::kStoreKeySize> key) {
  // Database::open creates the file owner-only and switches it to WAL.
  auto db = matrix::store::Database::open(folder / kAppCacheFileName, key);
  if (!db.ok()) return std::nullopt;
  if (!db->exec(kSchema).ok()) return std::nullopt;
  return std::move(db).value();
}

std::vector<std::string> load_presence_forbidden_conn(matrix::store::Database& db) {
  std::vector<std::string> users;
  auto stmt = db.prepare("SELECT user_id FROM presence_forbidden");
  if (!stmt.ok()) return {};
  while (true) {
    auto row = stmt->step();
    if (!row.ok()) return {};
    if (!*row) break;
    users.push_back(stmt->column_text(0));
  }
  return users;
}

void upsert_presence_forbidden_conn(matrix::store::Database& db, std::string_view user_id) {
  auto stmt = db.prepare("INSERT OR IGNORE INTO presence_forbidden (user_id) VALUES (?1)");
  if (!stmt.ok() || !stmt->bind(1, user_id).ok()) return;
  (void)stmt->step();
}

}  // namespace morvane_sdk_ffi::client::backfill
