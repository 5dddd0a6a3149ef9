// Cost of the encrypting store VFS against plain SQLite on the same schema and
// data. Compare the `sealed` and `plain` rows of each benchmark; the
// `small_cache` variants make nearly every query reach the file layer.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>
#include <sqlite3.h>

#include "matrix/store/database.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kPrefill = 20000;

class BenchStore {
 public:
  BenchStore(bool sealed, bool small_cache) {
    std::string pattern = (fs::temp_directory_path() / "morvane-vfs-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    const fs::path file = dir_ / "bench.db";
    if (sealed) {
      std::array<std::uint8_t, matrix::store::kStoreKeySize> key{};
      key.fill(7);
      auto db = matrix::store::Database::open(file, key);
      if (!db) throw std::runtime_error(db.error().message);
      sealed_ = std::move(*db);
      db_ = sealed_.handle();
    } else {
      sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
      exec("PRAGMA temp_store=MEMORY; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
           "PRAGMA foreign_keys=ON");
    }
    if (small_cache) exec("PRAGMA cache_size=10");
    exec("CREATE TABLE events(id INTEGER PRIMARY KEY, room TEXT NOT NULL, body TEXT NOT NULL)");
    sqlite3_prepare_v2(db_, "INSERT INTO events(id, room, body) VALUES (?1, ?2, ?3)", -1, &insert_, nullptr);
    sqlite3_prepare_v2(db_, "SELECT body FROM events WHERE id = ?1", -1, &select_, nullptr);
  }

  ~BenchStore() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(select_);
    if (sealed_.is_open()) {
      sealed_.close();
    } else {
      sqlite3_close_v2(db_);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

  void insert_batch(int first, int count) {
    exec("BEGIN");
    for (int n = first; n < first + count; ++n) {
      const std::string body = fmt::format("message {} with some ordinary chat text in it", n);
      sqlite3_bind_int64(insert_, 1, n);
      sqlite3_bind_text(insert_, 2, "!room:example.org", -1, SQLITE_STATIC);
      sqlite3_bind_text(insert_, 3, body.c_str(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert_);
      sqlite3_reset(insert_);
    }
    exec("COMMIT");
  }

  std::size_t point_query(int id) {
    sqlite3_bind_int64(select_, 1, id);
    std::size_t size = 0;
    if (sqlite3_step(select_) == SQLITE_ROW) size = static_cast<std::size_t>(sqlite3_column_bytes(select_, 0));
    sqlite3_reset(select_);
    return size;
  }

 private:
  fs::path dir_;
  matrix::store::Database sealed_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
};

// Rows inserted in transactions of 1000, as a sync batch would.
void insert(benchmark::State& state, bool sealed) {
  BenchStore store(sealed, false);
  int next = 0;
  for (auto _ : state) {
    store.insert_batch(next, 1000);
    next += 1000;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}

void point_query(benchmark::State& state, bool sealed, bool small_cache) {
  BenchStore store(sealed, small_cache);
  for (int n = 0; n < kPrefill; n += 1000) store.insert_batch(n, 1000);
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pick(0, kPrefill - 1);
  for (auto _ : state) benchmark::DoNotOptimize(store.point_query(pick(rng)));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK_CAPTURE(insert, plain, false);
BENCHMARK_CAPTURE(insert, sealed, true);
BENCHMARK_CAPTURE(point_query, plain, false, false);
BENCHMARK_CAPTURE(point_query, sealed, true, false);
BENCHMARK_CAPTURE(point_query, plain_small_cache, false, true);
BENCHMARK_CAPTURE(point_query, sealed_small_cache, true, true);

}  // namespace
