#include "client/store_files.hpp"

#include <sys/stat.h>

#include <sqlite3.h>

#include <string>

namespace morvane_sdk_ffi::client::backfill {

void close_store_slot(StoreSlot& slot) {
  std::optional<matrix::store::Database> previous;
  {
    std::lock_guard lock(slot.mutex);
    previous = std::exchange(slot.db, std::nullopt);
  }
  // Closed outside the lock: a checkpoint on close must not hold up readers
  // that only want to find the slot empty.
}

std::optional<matrix::store::Database> open_private_store(const std::filesystem::path& path, StoreKeyView key) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = path.native() + suffix;
    // A missing companion is fine: SQLite creates it with the database's
    // mode. Only plain files are touched, never what a link points to.
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::chmod(file.c_str(), 0600);
  }
  auto db = matrix::store::Database::open(path, key);
  if (!db.ok()) return std::nullopt;
  return std::move(db).value();
}

matrix::Result<bool> table_has_column(matrix::store::Database& db, std::string_view table, std::string_view column) {
  // `table` is always one of our own fixed names, never outside input.
  auto stmt = db.prepare("PRAGMA table_info(" + std::string(table) + ")");
  if (!stmt.ok()) return std::move(stmt).error();
  for (;;) {
    auto row = stmt->step();
    if (!row.ok()) return std::move(row).error();
    if (!*row) return false;
    if (column_is_text(*stmt, 1) && stmt->column_text(1) == column) return true;
  }
}

bool column_is_text(const matrix::store::Statement& stmt, int column) {
  return sqlite3_column_type(stmt.handle(), column) == SQLITE_TEXT;
}

bool column_is_integer(const matrix::store::Statement& stmt, int column) {
  return sqlite3_column_type(stmt.handle(), column) == SQLITE_INTEGER;
}

}  // namespace morvane_sdk_ffi::client::backfill
