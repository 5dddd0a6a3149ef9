#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "matrix/core/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace matrix::store {

// A prepared statement. Values always go in through bind(), never into the
// SQL text. Move-only; finalised on destruction.
class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1, as in SQLite.
  Status bind(int index, std::int64_t value);
  Status bind(int index, double value);
  Status bind(int index, std::string_view text);
  Status bind_blob(int index, std::span<const std::uint8_t> bytes);
  Status bind_null(int index);

  // True when a row is ready, false when the statement is done.
  Result<bool> step();
  // Runs a statement that returns no rows to completion.
  Status run();
  // Ready for another step() from the start, bindings cleared.
  void reset();

  // Columns are numbered from 0.
  int column_count() const;
  bool column_is_null(int column) const;
  std::int64_t column_int64(int column) const;
  double column_double(int column) const;
  std::string column_text(int column) const;
  std::vector<std::uint8_t> column_blob(int column) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Status check_bind_(int rc) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// The error for SQLite result code `rc` on `db`, with a clear text for the
// codes the encrypted store raises.
Error sqlite_error(sqlite3* db, int rc, std::string_view what);

}  // namespace matrix::store
