#include "matrix/store/database.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <sqlite3.h>

#include "matrix/store/sealed_vfs.hpp"

namespace matrix::store {

namespace {

// Creates the missing folders of `dir` owner-only.
Status ensure_folder(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  if (auto s = ensure_folder(dir.parent_path()); !s) return s;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error::internal(fmt::format("cannot create store folder: {}", std::strerror(errno)));
  }
  return {};
}

// What the file on disk says before SQLite sees it: a wrong key is refused
// here, so SQLite never opens (or rolls back, or checkpoints) the file.
Status check_existing(const std::filesystem::path& path,
                      std::span<const std::uint8_t, kStoreKeySize> key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return Error::internal(fmt::format("cannot read store: {}", std::strerror(errno)));
  }
  std::vector<std::uint8_t> page(65536);
  std::size_t got = 0;
  while (got < page.size()) {
    const ssize_t n = ::pread(fd, page.data() + got, page.size() - got, static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  page.resize(got);
  const HeaderInfo info = parse_header(page);
  Status result;
  switch (info.kind) {
    case HeaderKind::Empty:
      break;
    case HeaderKind::PlainSqlite:
      result = Error::invalid_argument("store file is not an encrypted store");
      break;
    case HeaderKind::Unknown:
      result = Error::internal("store is corrupted (its header is unreadable)");
      break;
    case HeaderKind::Sealed:
      if (got < info.page_size) {
        result = Error::internal("store is corrupted (its first page is truncated)");
      } else if (verify_first_page(key, page) == OpenResult::KeyMismatch) {
        result = Error::invalid_argument("store key does not match");
      }
      // A first page that fails otherwise is left to SQLite: a newer copy may
      // wait in the WAL.
      break;
  }
  OPENSSL_cleanse(page.data(), page.size());
  return result;
}

Status create_owner_only(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno == EEXIST) return {};
  return Error::internal(fmt::format("cannot create store: {}", std::strerror(errno)));
}

}  // namespace

Database::~Database() { close(); }

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), keys_(std::move(other.keys_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    keys_ = std::move(other.keys_);
  }
  return *this;
}

void Database::close() {
  if (db_ != nullptr) {
    // Closing the main file through the VFS wipes the derived keys.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  keys_.reset();
}

Error Database::error_(int rc, std::string_view what) const {
  const StoreFault fault = keys_ ? keys_->fault() : StoreFault::None;
  switch (fault) {
    case StoreFault::KeyMismatch:
      return Error::invalid_argument("store key does not match");
    case StoreFault::NotEncrypted:
      return Error::invalid_argument("store file is not an encrypted store");
    case StoreFault::Corrupt:
      return Error::internal(fmt::format("{}: store is corrupted (a page failed verification)", what));
    case StoreFault::Layout:
      return Error::internal(fmt::format("{}: store page layout is not the encrypted one", what));
    case StoreFault::None:
      break;
  }
  return sqlite_error(db_, rc, what);
}

Result<Database> Database::open(const std::filesystem::path& path,
                                std::span<const std::uint8_t, kStoreKeySize> key,
                                const OpenOptions& options) {
  const std::string& raw = path.native();
  if (raw.empty() || raw.find('\0') != std::string::npos) {
    return Error::invalid_argument("store path is empty or malformed");
  }
  if (!valid_page_size(options.page_size) || options.page_size < 1024) {
    return Error::invalid_argument("store page size must be a power of two from 1024 to 65536");
  }
  if (!register_sealed_vfs()) return Error::internal("cannot register the encrypted store VFS");

  // An absolute path can never be taken for a "file:" URI.
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) return Error::invalid_argument("store path cannot be resolved");
  if (auto s = ensure_folder(full.parent_path()); !s) return std::move(s).error();
  if (auto s = check_existing(full, key); !s) return std::move(s).error();
  if (auto s = create_owner_only(full); !s) return std::move(s).error();

  auto keys = std::make_shared<StoreKeys>(key);
  sqlite3* raw_db = nullptr;
  int rc;
  {
    SealedOpenScope scope(keys);
    rc = sqlite3_open_v2(full.c_str(), &raw_db,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX |
                             SQLITE_OPEN_EXRESCODE,
                         kSealedVfsName);
  }
  Database db(raw_db, keys);
  if (rc != SQLITE_OK) return db.error_(rc, "open store");
  sqlite3_busy_timeout(raw_db, static_cast<int>(options.busy_timeout.count()));

  // Temporary tables, sorts and statement journals stay in memory: the VFS
  // refuses to put them on disk.
  if (auto s = db.exec("PRAGMA temp_store=MEMORY"); !s) return std::move(s).error();
  if (auto s = db.exec(fmt::format("PRAGMA page_size={}", options.page_size)); !s) {
    return std::move(s).error();
  }
  // Only takes effect on a new database; an existing one keeps its layout,
  // which the VFS already checked.
  int reserve = static_cast<int>(kReserveBytes);
  sqlite3_file_control(raw_db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);

  {
    auto mode = db.prepare("PRAGMA journal_mode=WAL");
    if (!mode) return std::move(mode).error();
    auto row = mode->step();
    if (!row) return std::move(row).error();
    if (!*row || mode->column_text(0) != "wal") return Error::internal("store cannot use WAL mode");
  }
  int current = -1;
  sqlite3_file_control(raw_db, "main", SQLITE_FCNTL_RESERVE_BYTES, &current);
  if (current != static_cast<int>(kReserveBytes)) {
    return Error::internal("store page layout is not the encrypted one");
  }
  // NORMAL keeps every commit across a crash of the process; only a power
  // cut can lose the last transactions, never consistency.
  if (auto s = db.exec("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON"); !s) {
    return std::move(s).error();
  }
  return db;
}

Status Database::exec(std::string_view sql) {
  if (db_ == nullptr) return Error::invalid_argument("store is closed");
  const std::string text(sql);
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return error_(sqlite3_extended_errcode(db_), "exec");
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  if (db_ == nullptr) return Error::invalid_argument("store is closed");
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return error_(rc, "prepare");
  }
  if (stmt == nullptr) return Error::invalid_argument("prepare: no statement in SQL");
  return Statement(db_, stmt);
}

Status Database::transaction(const std::function<Status()>& body) {
  if (auto s = exec("BEGIN IMMEDIATE"); !s) return s;
  Status result = body();
  if (result) result = exec("COMMIT");
  if (!result && sqlite3_get_autocommit(db_) == 0) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  return result;
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

}  // namespace matrix::store
