#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "matrix/core/result.hpp"
#include "matrix/store/page_cipher.hpp"
#include "matrix/store/statement.hpp"

struct sqlite3;

namespace matrix::store {

class StoreKeys;

struct OpenOptions {
  std::chrono::milliseconds busy_timeout{5000};
  // Page size of a new database; an existing one keeps its own.
  std::uint32_t page_size = 4096;
};

// An SQLite database whose pages are sealed with a key derived from the
// account's 32-byte store key. Move-only; closing wipes the derived keys.
class Database {
 public:
  Database() = default;
  ~Database();
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens or creates the database at `path` (its folder is created owner-only
  // when missing; the file is created 0600) in WAL mode with foreign keys on
  // and temporary data kept in memory. Fails with "store key does not match"
  // when the file was sealed with another key, leaving it untouched.
  static Result<Database> open(const std::filesystem::path& path,
                               std::span<const std::uint8_t, kStoreKeySize> key,
                               const OpenOptions& options = {});

  bool is_open() const { return db_ != nullptr; }
  void close();

  // Runs SQL without parameters (schema, pragmas). Never build it from values.
  Status exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);

  // Runs `body` inside BEGIN IMMEDIATE … COMMIT; rolls back when it fails.
  Status transaction(const std::function<Status()>& body);

  std::int64_t last_insert_rowid() const;
  int changes() const;
  sqlite3* handle() const { return db_; }

 private:
  Database(sqlite3* db, std::shared_ptr<StoreKeys> keys) : db_(db), keys_(std::move(keys)) {}
  Error error_(int rc, std::string_view what) const;

  sqlite3* db_ = nullptr;
  std::shared_ptr<StoreKeys> keys_;
};

}  // namespace matrix::store
