#include "matrix/store/media_store.hpp"

namespace matrix::store {

namespace {

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS retention_policy (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  max_cache_size INTEGER,
  max_file_size INTEGER,
  last_access_expiry_s INTEGER,
  cleanup_frequency_s INTEGER
);
)sql";

Status bind_optional(Statement& stmt, int index, std::optional<std::int64_t> value) {
  return value ? stmt.bind(index, *value) : stmt.bind_null(index);
}

std::optional<std::int64_t> column_optional(const Statement& stmt, int column) {
  if (stmt.column_is_null(column)) return std::nullopt;
  return stmt.column_int64(column);
}

std::optional<std::int64_t> as_int(std::optional<std::uint64_t> v) {
  if (!v) return std::nullopt;
  return static_cast<std::int64_t>(*v);
}

std::optional<std::int64_t> as_int(std::optional<std::chrono::seconds> v) {
  if (!v) return std::nullopt;
  return v->count();
}

}  // namespace

Result<std::unique_ptr<MediaStore>> MediaStore::open(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t, kStoreKeySize> key,
                                                    const OpenOptions& options) {
  auto db = Database::open(path, key, options);
  if (!db.ok()) return std::move(db).error();
  if (auto st = db->exec(kSchema); !st.ok()) return std::move(st).error();
  return std::unique_ptr<MediaStore>(new MediaStore(std::move(*db)));
}

void MediaStore::close() {
  std::lock_guard guard(db_mutex_);
  db_.close();
}

Result<MediaRetentionPolicy> MediaStore::retention_policy() {
  std::lock_guard guard(db_mutex_);
  if (!db_.is_open()) return Error::internal("store closed");
  auto stmt = db_.prepare(
      "SELECT max_cache_size, max_file_size, last_access_expiry_s, cleanup_frequency_s "
      "FROM retention_policy WHERE id = 1");
  if (!stmt.ok()) return std::move(stmt).error();
  auto row = stmt->step();
  if (!row.ok()) return std::move(row).error();
  MediaRetentionPolicy policy;
  if (!*row) return policy;
  if (auto v = column_optional(*stmt, 0)) policy.max_cache_size = static_cast<std::uint64_t>(*v);
  if (auto v = column_optional(*stmt, 1)) policy.max_file_size = static_cast<std::uint64_t>(*v);
  if (auto v = column_optional(*stmt, 2)) policy.last_access_expiry = std::chrono::seconds(*v);
  if (auto v = column_optional(*stmt, 3)) policy.cleanup_frequency = std::chrono::seconds(*v);
  return policy;
}

Status MediaStore::set_retention_policy(const MediaRetentionPolicy& policy) {
  std::lock_guard guard(db_mutex_);
  if (!db_.is_open()) return Error::internal("store closed");
  auto stmt = db_.prepare(
      "INSERT OR REPLACE INTO retention_policy "
      "(id, max_cache_size, max_file_size, last_access_expiry_s, cleanup_frequency_s) VALUES (1, ?, ?, ?, ?)");
  if (!stmt.ok()) return std::move(stmt).error();
  for (auto st : {bind_optional(*stmt, 1, as_int(policy.max_cache_size)),
                  bind_optional(*stmt, 2, as_int(policy.max_file_size)),
                  bind_optional(*stmt, 3, as_int(policy.last_access_expiry)),
                  bind_optional(*stmt, 4, as_int(policy.cleanup_frequency))}) {
    if (!st.ok()) return st;
  }
  return stmt->run();
}

}  // namespace matrix::store
