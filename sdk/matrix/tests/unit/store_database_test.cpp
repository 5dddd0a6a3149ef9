#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "matrix/store/database.hpp"
#include "matrix/store/sealed_vfs.hpp"

namespace matrix::store {
namespace {

namespace fs = std::filesystem;

using Key = std::array<std::uint8_t, kStoreKeySize>;

Key key_of(std::uint8_t seed) {
  Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed * 13 + i);
  return key;
}

std::vector<char> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool contains(const std::vector<char>& hay, std::string_view needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Every inserted text carries this word, so one search covers all of them.
constexpr std::string_view kMarker = "zebracanary";

std::string body_of(int n) { return fmt::format("{} message number {} about tulips", kMarker, n); }

class StoreDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "morvane-store-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path path(std::string_view name = "store.db") const { return dir_ / "data" / name; }

  static void create_schema(Database& db) {
    ASSERT_TRUE(db.exec("CREATE TABLE messages(id INTEGER PRIMARY KEY, room TEXT NOT NULL, body TEXT NOT NULL);"
                        "CREATE INDEX messages_room ON messages(room);"
                        "CREATE VIRTUAL TABLE messages_fts USING fts5(body)"));
  }

  static void insert_rows(Database& db, int first, int count) {
    auto s = db.transaction([&]() -> Status {
      auto insert = db.prepare("INSERT INTO messages(id, room, body) VALUES (?1, ?2, ?3)");
      auto index = db.prepare("INSERT INTO messages_fts(rowid, body) VALUES (?1, ?2)");
      if (!insert) return std::move(insert).error();
      if (!index) return std::move(index).error();
      for (int n = first; n < first + count; ++n) {
        const std::string body = body_of(n);
        const std::string room = fmt::format("!room{}:example.org", n % 17);
        if (auto r = insert->bind(1, std::int64_t{n}); !r) return r;
        if (auto r = insert->bind(2, room); !r) return r;
        if (auto r = insert->bind(3, body); !r) return r;
        if (auto r = insert->run(); !r) return r;
        insert->reset();
        if (auto r = index->bind(1, std::int64_t{n}); !r) return r;
        if (auto r = index->bind(2, body); !r) return r;
        if (auto r = index->run(); !r) return r;
        index->reset();
      }
      return {};
    });
    ASSERT_TRUE(s) << s.error().message;
  }

  static Result<std::int64_t> scalar(Database& db, std::string_view sql) {
    auto stmt = db.prepare(sql);
    if (!stmt) return std::move(stmt).error();
    auto row = stmt->step();
    if (!row) return std::move(row).error();
    if (!*row) return Error::internal("no row");
    return stmt->column_int64(0);
  }

  static Result<std::string> integrity(Database& db) {
    auto stmt = db.prepare("PRAGMA integrity_check");
    if (!stmt) return std::move(stmt).error();
    auto row = stmt->step();
    if (!row) return std::move(row).error();
    return stmt->column_text(0);
  }

  fs::path dir_;
};

TEST_F(StoreDatabase, RoundTripKeepsRowsAndFullTextAndLeavesNoTextOnDisk) {
  const Key key = key_of(1);
  constexpr int kRows = 10000;
  {
    auto db = Database::open(path(), key);
    ASSERT_TRUE(db) << db.error().message;
    create_schema(*db);
    insert_rows(*db, 0, kRows);
    // The WAL holds the latest pages until a checkpoint: look at it now.
    const auto wal = read_bytes(path("store.db-wal"));
    ASSERT_GT(wal.size(), 100000u);
    EXPECT_FALSE(contains(wal, kMarker));
    EXPECT_FALSE(contains(wal, "tulips"));
  }
  for (const char* name : {"store.db", "store.db-wal", "store.db-shm"}) {
    if (!fs::exists(path(name))) continue;
    const auto bytes = read_bytes(path(name));
    EXPECT_FALSE(contains(bytes, kMarker)) << name;
    EXPECT_FALSE(contains(bytes, "example.org")) << name;
    EXPECT_FALSE(contains(bytes, "CREATE TABLE")) << name;
  }
  EXPECT_EQ(fs::status(path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(path().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  auto db = Database::open(path(), key);
  ASSERT_TRUE(db) << db.error().message;
  auto count = scalar(*db, "SELECT count(*) FROM messages");
  ASSERT_TRUE(count) << count.error().message;
  EXPECT_EQ(*count, kRows);

  auto read = db->prepare("SELECT body FROM messages WHERE id = ?1");
  ASSERT_TRUE(read);
  for (const int n : {0, 1, 4999, 9999}) {
    ASSERT_TRUE(read->bind(1, std::int64_t{n}));
    auto row = read->step();
    ASSERT_TRUE(row && *row);
    EXPECT_EQ(read->column_text(0), body_of(n));
    read->reset();
  }
  auto match = db->prepare("SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?1");
  ASSERT_TRUE(match);
  ASSERT_TRUE(match->bind(1, std::string_view("\"number 4242\"")));
  auto row = match->step();
  ASSERT_TRUE(row && *row) << (row ? "" : row.error().message);
  EXPECT_EQ(match->column_int64(0), 4242);
  auto all = scalar(*db, "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'tulips'");
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, kRows);
  auto check = integrity(*db);
  ASSERT_TRUE(check);
  EXPECT_EQ(*check, "ok");
}

TEST_F(StoreDatabase, WrongKeyFailsClearlyAndLeavesTheFileUntouched) {
  {
    auto db = Database::open(path(), key_of(1));
    ASSERT_TRUE(db);
    create_schema(*db);
    insert_rows(*db, 0, 200);
  }
  const auto before = read_bytes(path());
  ASSERT_FALSE(before.empty());

  auto wrong = Database::open(path(), key_of(2));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "store key does not match");
  EXPECT_EQ(read_bytes(path()), before);
  EXPECT_FALSE(fs::exists(path("store.db-wal")));

  // The VFS checks on its own too, for any opener that skips the first check.
  {
    register_sealed_vfs();
    const Key wrong_key = key_of(3);
    auto keys = std::make_shared<StoreKeys>(wrong_key);
    sqlite3* raw = nullptr;
    int rc;
    {
      SealedOpenScope scope(keys);
      rc = sqlite3_open_v2(path().c_str(), &raw, SQLITE_OPEN_READWRITE, kSealedVfsName);
    }
    // SQLite may already read the header while opening; either way it fails.
    if (rc == SQLITE_OK) rc = sqlite3_exec(raw, "SELECT count(*) FROM messages", nullptr, nullptr, nullptr);
    EXPECT_NE(rc, SQLITE_OK);
    EXPECT_EQ(keys->fault(), StoreFault::KeyMismatch);
    sqlite3_close_v2(raw);
    EXPECT_TRUE(keys->wiped());
  }
  EXPECT_EQ(read_bytes(path()), before);

  auto right = Database::open(path(), key_of(1));
  ASSERT_TRUE(right) << right.error().message;
  auto count = scalar(*right, "SELECT count(*) FROM messages");
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 200);
}

TEST_F(StoreDatabase, PlainFilesAndKeylessOpensAreRefused) {
  // A plain SQLite file is not silently taken over.
  {
    sqlite3* raw = nullptr;
    fs::create_directories(path().parent_path());
    ASSERT_EQ(sqlite3_open(path("plain.db").c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  }
  auto plain = Database::open(path("plain.db"), key_of(1));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message, "store file is not an encrypted store");

  // The VFS opens no main database without a key.
  ASSERT_TRUE(register_sealed_vfs());
  sqlite3* raw = nullptr;
  EXPECT_NE(sqlite3_open_v2(path("nokey.db").c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            kSealedVfsName),
            SQLITE_OK);
  sqlite3_close_v2(raw);

  // And plain SQLite cannot read a sealed store.
  {
    auto db = Database::open(path(), key_of(1));
    ASSERT_TRUE(db);
    create_schema(*db);
  }
  ASSERT_EQ(sqlite3_open_v2(path().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_NE(sqlite3_exec(raw, "SELECT * FROM sqlite_schema", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close_v2(raw);
}

TEST_F(StoreDatabase, FlippedByteAnywhereInAPageIsReportedAsCorruption) {
  const Key key = key_of(1);
  OpenOptions options;
  options.page_size = 4096;
  {
    auto db = Database::open(path(), key, options);
    ASSERT_TRUE(db);
    create_schema(*db);
    insert_rows(*db, 0, 300);
  }
  const auto pristine = read_bytes(path());
  constexpr std::size_t ps = 4096;
  const std::size_t pages = pristine.size() / ps;
  ASSERT_GE(pages, 6u);

  struct Case {
    std::size_t offset;
    const char* where;
  };
  const Case cases[] = {
      {0, "page 1 salt"},
      {16, "page 1 page size"},
      {18, "page 1 format version"},
      {20, "page 1 reserve"},
      {28, "page 1 sealed header"},
      {200, "page 1 schema"},
      {ps - kReserveBytes, "page 1 nonce"},
      {ps - kReserveBytes + kNonceSize + 3, "page 1 tag"},
      {ps - 2, "page 1 key check"},
      {ps, "page 2 start"},
      {2 * ps - kReserveBytes - 1, "page 2 last data byte"},
      {2 * ps - 1, "page 2 spare reserve"},
      {(pages / 2) * ps + 1234, "middle page"},
      {(pages - 1) * ps + ps / 2, "last page"},
  };
  for (const Case& c : cases) {
    auto damaged = pristine;
    damaged[c.offset] = static_cast<char>(damaged[c.offset] ^ 0x40);
    write_bytes(path(), damaged);

    // Detected means an error from the sealed page, or integrity_check
    // naming the VFS's verification code for a page it could not get.
    std::string failure;
    auto db = Database::open(path(), key);
    if (!db) {
      failure = db.error().message;
    } else {
      for (const char* sql : {"SELECT sum(length(hex(body))) FROM messages",
                              "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'tulips'",
                              "SELECT count(*) FROM messages INDEXED BY messages_room WHERE room > ''",
                              "SELECT sum(length(hex(block))) FROM messages_fts_data"}) {
        auto value = scalar(*db, sql);
        if (!value) {
          failure = value.error().message;
          break;
        }
      }
      if (failure.empty()) {
        auto check = integrity(*db);
        failure = check ? *check : check.error().message;
      }
    }
    const bool detected = failure.find("corrupted") != std::string::npos ||
                          failure.find(fmt::format("error code={}", SQLITE_IOERR_DATA)) != std::string::npos;
    EXPECT_TRUE(detected) << c.where << ": " << failure;
    EXPECT_EQ(failure.find("store key does not match"), std::string::npos) << c.where;
  }
}

// The writer reports each committed transaction through a pipe and is killed
// at a random point; every reported transaction must survive whole.
TEST_F(StoreDatabase, KilledWriterLosesNoCommittedTransaction) {
  const Key key = key_of(1);
  constexpr int kRowsPerCommit = 25;
  {
    auto db = Database::open(path(), key);
    ASSERT_TRUE(db);
    create_schema(*db);
  }
  std::mt19937 rng(std::random_device{}());
  for (int round = 0; round < 3; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      auto db = Database::open(path(), key);
      if (!db) ::_exit(2);
      auto start = scalar(*db, "SELECT coalesce(max(id) + 1, 0) FROM messages");
      if (!start) ::_exit(3);
      for (int commit = 0;; ++commit) {
        const int first = static_cast<int>(*start) + commit * kRowsPerCommit;
        auto s = db->transaction([&]() -> Status {
          auto insert = db->prepare("INSERT INTO messages(id, room, body) VALUES (?1, 'r', ?2)");
          if (!insert) return std::move(insert).error();
          for (int n = first; n < first + kRowsPerCommit; ++n) {
            if (auto r = insert->bind(1, std::int64_t{n}); !r) return r;
            if (auto r = insert->bind(2, body_of(n)); !r) return r;
            if (auto r = insert->run(); !r) return r;
            insert->reset();
          }
          return {};
        });
        if (!s) ::_exit(4);
        const int done = first + kRowsPerCommit;
        if (::write(fds[1], &done, sizeof done) != sizeof done) ::_exit(5);
      }
    }
    ::close(fds[1]);
    const int kill_after = 5 + static_cast<int>(rng() % 40);
    int committed = 0;
    int reported = 0;
    for (int n = 0; n < kill_after && ::read(fds[0], &reported, sizeof reported) == sizeof reported; ++n) {
      committed = reported;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped early with status " << status;
    // Commits reported between our last read and the kill count too.
    while (::read(fds[0], &reported, sizeof reported) == sizeof reported) committed = reported;
    ::close(fds[0]);
    ASSERT_GT(committed, 0);

    auto db = Database::open(path(), key);
    ASSERT_TRUE(db) << db.error().message;
    auto check = integrity(*db);
    ASSERT_TRUE(check) << check.error().message;
    EXPECT_EQ(*check, "ok");
    auto present = scalar(*db, fmt::format("SELECT count(*) FROM messages WHERE id < {}", committed));
    ASSERT_TRUE(present);
    EXPECT_EQ(*present, committed) << "round " << round;
    auto total = scalar(*db, "SELECT count(*) FROM messages");
    ASSERT_TRUE(total);
    EXPECT_EQ(*total % kRowsPerCommit, 0) << "a transaction survived in part";
  }
}

// Stores use WAL, but a rollback journal is sealed as well: SQLite writes one
// while switching a new file to WAL, and recovers from one after a crash.
TEST_F(StoreDatabase, RollbackJournalPagesAreSealedAndPlayBack) {
  auto db = Database::open(path(), key_of(1));
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("PRAGMA journal_mode=DELETE; PRAGMA cache_size=5"));
  create_schema(*db);
  insert_rows(*db, 0, 2000);

  const auto committed = read_bytes(path());
  ASSERT_TRUE(db->exec("BEGIN; UPDATE messages SET body = 'replaced ' || id"));
  // The small cache forced original pages into the journal and new ones into
  // the database file before the end of the transaction.
  const auto journal = read_bytes(path("store.db-journal"));
  ASSERT_GT(journal.size(), 10000u);
  EXPECT_FALSE(contains(journal, kMarker));
  // Spilled pages reached the file, so the rollback has to read the journal.
  ASSERT_NE(read_bytes(path()), committed);
  ASSERT_TRUE(db->exec("ROLLBACK"));

  auto changed = scalar(*db, "SELECT count(*) FROM messages WHERE body LIKE 'replaced%'");
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(*changed, 0);
  auto body = db->prepare("SELECT body FROM messages WHERE id = 1234");
  ASSERT_TRUE(body);
  auto row = body->step();
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(body->column_text(0), body_of(1234));
  auto check = integrity(*db);
  ASSERT_TRUE(check);
  EXPECT_EQ(*check, "ok");
}

TEST_F(StoreDatabase, StatementsBindValuesAndTransactionsRollBack) {
  auto db = Database::open(path(), key_of(1));
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB, score REAL, parent INTEGER REFERENCES t(id))"));
  auto insert = db->prepare("INSERT INTO t(name, data, score) VALUES (?1, ?2, ?3)");
  ASSERT_TRUE(insert) << insert.error().message;
  const std::string hostile = "x'); DROP TABLE t; --";
  const std::vector<std::uint8_t> blob = {0, 1, 2, 255};
  ASSERT_TRUE(insert->bind(1, hostile));
  ASSERT_TRUE(insert->bind_blob(2, blob));
  ASSERT_TRUE(insert->bind(3, 2.5));
  ASSERT_TRUE(insert->run());
  EXPECT_FALSE(insert->bind(9, std::int64_t{1}));

  auto failed = db->transaction([&]() -> Status {
    if (auto s = db->exec("INSERT INTO t(name) VALUES ('temporary')"); !s) return s;
    return Error::internal("abandon");
  });
  EXPECT_FALSE(failed);

  auto read = db->prepare("SELECT name, data, score FROM t");
  ASSERT_TRUE(read);
  auto row = read->step();
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(read->column_text(0), hostile);
  EXPECT_EQ(read->column_blob(1), blob);
  EXPECT_DOUBLE_EQ(read->column_double(2), 2.5);
  row = read->step();
  ASSERT_TRUE(row);
  EXPECT_FALSE(*row) << "the rolled-back row is gone";

  // Foreign keys are enforced.
  EXPECT_FALSE(db->exec("INSERT INTO t(name, parent) VALUES ('orphan', 999)"));
}

}  // namespace
}  // namespace matrix::store
