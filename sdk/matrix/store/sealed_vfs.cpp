#include "matrix/store/sealed_vfs.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sqlite3.h>

namespace matrix::store {

namespace {

constexpr int kWalHeaderSize = 32;
constexpr int kWalFrameHeaderSize = 24;

thread_local std::shared_ptr<StoreKeys>* t_pending_keys = nullptr;

std::uint32_t get_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

struct FileState {
  FileRole role = FileRole::Database;
  sqlite3_file* real = nullptr;
  std::shared_ptr<StoreKeys> keys;
  // Where SQLite last wrote a WAL frame header or journal page number, so the
  // page write that follows needs no read-back.
  sqlite3_int64 last_prefix_offset = -1;
  std::uint32_t last_prefix_pgno = 0;
};

struct SealedFile {
  sqlite3_file base;
  FileState* state;
};

sqlite3_file* real_of(sqlite3_file* f) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(SealedFile));
}

FileState& state_of(sqlite3_file* f) { return *reinterpret_cast<SealedFile*>(f)->state; }

int real_read(sqlite3_file* real, void* buf, int amt, sqlite3_int64 off) {
  return real->pMethods->xRead(real, buf, amt, off);
}

int real_write(sqlite3_file* real, const void* buf, int amt, sqlite3_int64 off) {
  return real->pMethods->xWrite(real, buf, amt, off);
}

extern const sqlite3_io_methods kMethods;

}  // namespace

// Reaches StoreKeys' internals from the VFS callbacks without making them public.
struct SealedVfsAccess {
  static std::uint8_t* stage(StoreKeys& k, std::size_t size) {
    if (k.scratch_.size() < size) k.scratch_.resize(std::max(size, std::size_t{4096 + 24}));
    return k.scratch_.data();
  }

  static int fail(StoreKeys& k, StoreFault fault, int rc) {
    k.fault_.store(fault);
    return rc;
  }

  // Makes sure the page key is derived: from the salt on disk, or from a new
  // salt when the database file is still empty.
  static int ensure_keys(StoreKeys& k) {
    if (k.wiped_) return SQLITE_IOERR;
    if (k.cipher_.ready() && !k.salt_provisional_) return SQLITE_OK;
    sqlite3_file* main = k.main_real_;
    if (main == nullptr) return SQLITE_IOERR;
    sqlite3_int64 size = 0;
    int rc = main->pMethods->xFileSize(main, &size);
    if (rc != SQLITE_OK) return rc;
    if (size == 0) {
      if (k.cipher_.ready()) return SQLITE_OK;
      std::array<std::uint8_t, kSaltSize> salt{};
      do {
        if (RAND_bytes(salt.data(), salt.size()) != 1) return SQLITE_IOERR;
      } while (std::equal(salt.begin(), salt.end(), kSqliteMagic.begin()));
      if (!k.cipher_.init(k.store_key_, salt)) return SQLITE_IOERR;
      k.salt_provisional_ = true;
      return SQLITE_OK;
    }
    std::uint8_t head[kClearHeaderSize];
    rc = real_read(main, head, sizeof head, 0);
    if (rc == SQLITE_IOERR_SHORT_READ) return fail(k, StoreFault::Corrupt, SQLITE_IOERR_DATA);
    if (rc != SQLITE_OK) return rc;
    const HeaderInfo info = parse_header(head);
    if (info.kind == HeaderKind::PlainSqlite) return fail(k, StoreFault::NotEncrypted, SQLITE_NOTADB);
    if (info.kind != HeaderKind::Sealed) return fail(k, StoreFault::Corrupt, SQLITE_IOERR_DATA);
    if (!k.cipher_.init(k.store_key_, info.salt)) return SQLITE_IOERR;
    k.salt_provisional_ = false;
    k.page_size_ = info.page_size;
    k.layout_ok_ = true;

    // Tell a wrong key apart now. A damaged page 1 is left for the read that
    // needs it: the WAL may hold a newer copy.
    std::uint8_t* page = stage(k, 2 * std::size_t{info.page_size});
    rc = real_read(main, page, static_cast<int>(info.page_size), 0);
    if (rc == SQLITE_IOERR_SHORT_READ) return fail(k, StoreFault::Corrupt, SQLITE_IOERR_DATA);
    if (rc != SQLITE_OK) return rc;
    const OpenResult r = k.cipher_.open(FileRole::Database, 1, {page, info.page_size},
                                        {page + info.page_size, info.page_size});
    OPENSSL_cleanse(page + info.page_size, info.page_size);
    if (r == OpenResult::KeyMismatch) {
      k.cipher_.wipe();
      return fail(k, StoreFault::KeyMismatch, SQLITE_NOTADB);
    }
    return SQLITE_OK;
  }

  // Reads and opens one sealed page of `amt` bytes whose sealed image starts
  // `prefix` bytes after `disk_off` (the WAL frame header or the journal page
  // number come first). `tolerate` turns a failed seal into a zero page, which
  // SQLite's own frame and record checksums then reject as torn.
  static int read_page(FileState& st, FileRole role, void* out, int amt, sqlite3_int64 disk_off,
                       int prefix, std::uint32_t fixed_pgno, bool tolerate, bool copy_prefix) {
    StoreKeys& k = *st.keys;
    std::uint8_t* buf = stage(k, 2 * (static_cast<std::size_t>(amt) + prefix));
    int rc = real_read(st.real, buf, amt + prefix, disk_off);
    if (rc == SQLITE_IOERR_SHORT_READ) {
      std::memset(out, 0, static_cast<std::size_t>(amt) + (copy_prefix ? prefix : 0));
      return rc;
    }
    if (rc != SQLITE_OK) return rc;
    const std::uint32_t pgno = prefix == 0 ? fixed_pgno : get_be32(buf);
    auto* dst = static_cast<std::uint8_t*>(out);
    if (copy_prefix) {
      std::memcpy(dst, buf, static_cast<std::size_t>(prefix));
      dst += prefix;
    }
    const auto size = static_cast<std::size_t>(amt);
    const OpenResult r = k.cipher_.open(role, pgno, {buf + prefix, size}, {dst, size});
    if (r == OpenResult::Ok) return SQLITE_OK;
    if (tolerate) {
      std::memset(dst, 0, size);
      return SQLITE_OK;
    }
    return fail(k, r == OpenResult::KeyMismatch ? StoreFault::KeyMismatch : StoreFault::Corrupt,
                SQLITE_IOERR_DATA);
  }

  static int write_page(FileState& st, FileRole role, const void* data, int amt,
                        sqlite3_int64 off, std::uint32_t pgno) {
    StoreKeys& k = *st.keys;
    const auto size = static_cast<std::size_t>(amt);
    std::uint8_t* buf = stage(k, size);
    if (!k.cipher_.seal(role, pgno, {static_cast<const std::uint8_t*>(data), size}, {buf, size})) {
      return fail(k, StoreFault::Layout, SQLITE_IOERR_WRITE);
    }
    return real_write(st.real, buf, amt, off);
  }

  // --- main database file ---

  static int db_read(FileState& st, void* out, int amt, sqlite3_int64 off) {
    StoreKeys& k = *st.keys;
    int rc = ensure_keys(k);
    if (rc != SQLITE_OK) return rc;
    const auto uamt = static_cast<std::uint32_t>(amt);
    if (valid_page_size(uamt) && off % amt == 0) {
      if (k.page_size_ != 0 && uamt != k.page_size_) return SQLITE_IOERR_READ;
      const auto pgno = static_cast<std::uint32_t>(off / amt + 1);
      return read_page(st, FileRole::Database, out, amt, off, 0, pgno, false, false);
    }
    // SQLite reads parts of the 100-byte header on their own (schema cookie,
    // change counter); they come from the decrypted page 1.
    if (off >= 0 && off + amt <= 100) {
      if (k.page_size_ == 0) {
        std::memset(out, 0, static_cast<std::size_t>(amt));
        return SQLITE_IOERR_SHORT_READ;  // an empty, new database
      }
      std::vector<std::uint8_t> page(k.page_size_);
      rc = read_page(st, FileRole::Database, page.data(), static_cast<int>(k.page_size_), 0, 0, 1,
                     false, false);
      if (rc == SQLITE_OK) std::memcpy(out, page.data() + off, static_cast<std::size_t>(amt));
      OPENSSL_cleanse(page.data(), page.size());
      return rc;
    }
    return SQLITE_IOERR_READ;
  }

  static int db_write(FileState& st, const void* data, int amt, sqlite3_int64 off) {
    StoreKeys& k = *st.keys;
    int rc = ensure_keys(k);
    if (rc != SQLITE_OK) return rc;
    const auto uamt = static_cast<std::uint32_t>(amt);
    if (!valid_page_size(uamt) || off % amt != 0) return SQLITE_IOERR_WRITE;
    const auto pgno = static_cast<std::uint32_t>(off / amt + 1);
    if (pgno == 1) {
      const auto* p = static_cast<const std::uint8_t*>(data);
      std::uint32_t declared = (std::uint32_t{p[16]} << 8) | p[17];
      if (declared == 1) declared = 65536;
      if (declared != uamt || (k.page_size_ != 0 && k.page_size_ != uamt)) {
        return fail(k, StoreFault::Layout, SQLITE_IOERR_WRITE);
      }
      rc = write_page(st, FileRole::Database, data, amt, off, pgno);
      if (rc == SQLITE_OK) {
        k.page_size_ = uamt;
        k.layout_ok_ = true;
        k.salt_provisional_ = false;
      }
      return rc;
    }
    if (!k.layout_ok_ || uamt != k.page_size_) return fail(k, StoreFault::Layout, SQLITE_IOERR_WRITE);
    return write_page(st, FileRole::Database, data, amt, off, pgno);
  }

  // --- WAL ---

  static int wal_read(FileState& st, void* out, int amt, sqlite3_int64 off) {
    StoreKeys& k = *st.keys;
    if (off + amt <= kWalHeaderSize) return real_read(st.real, out, amt, off);
    int rc = ensure_keys(k);
    if (rc != SQLITE_OK) return rc;
    const sqlite3_int64 ps = k.page_size_;
    if (ps == 0 || off < kWalHeaderSize) return SQLITE_IOERR_READ;
    const sqlite3_int64 frame = ps + kWalFrameHeaderSize;
    const sqlite3_int64 within = (off - kWalHeaderSize) % frame;
    if (amt == ps && within == kWalFrameHeaderSize) {
      return read_page(st, FileRole::Wal, out, amt, off - kWalFrameHeaderSize, kWalFrameHeaderSize,
                       0, false, false);
    }
    if (amt == frame && within == 0) {
      // Recovery scans whole frames; a torn last frame must read as invalid,
      // not as an error, or the database would not open after a crash.
      return read_page(st, FileRole::Wal, out, static_cast<int>(ps), off, kWalFrameHeaderSize, 0,
                       true, true);
    }
    if (within + amt <= kWalFrameHeaderSize) return real_read(st.real, out, amt, off);
    return SQLITE_IOERR_READ;
  }

  static int wal_write(FileState& st, const void* data, int amt, sqlite3_int64 off) {
    StoreKeys& k = *st.keys;
    if (off + amt <= kWalHeaderSize) return real_write(st.real, data, amt, off);
    int rc = ensure_keys(k);
    if (rc != SQLITE_OK) return rc;
    const sqlite3_int64 ps = k.page_size_;
    if (ps == 0 || off < kWalHeaderSize || !k.layout_ok_) return fail(k, StoreFault::Layout, SQLITE_IOERR_WRITE);
    const sqlite3_int64 frame = ps + kWalFrameHeaderSize;
    const sqlite3_int64 within = (off - kWalHeaderSize) % frame;
    if (within == 0 && amt == kWalFrameHeaderSize) {
      st.last_prefix_offset = off;
      st.last_prefix_pgno = get_be32(static_cast<const std::uint8_t*>(data));
      return real_write(st.real, data, amt, off);
    }
    if (within == kWalFrameHeaderSize && amt == ps) {
      std::uint32_t pgno = st.last_prefix_pgno;
      if (st.last_prefix_offset != off - kWalFrameHeaderSize) {
        std::uint8_t hdr[4];
        rc = real_read(st.real, hdr, 4, off - kWalFrameHeaderSize);
        if (rc != SQLITE_OK) return rc;
        pgno = get_be32(hdr);
      }
      return write_page(st, FileRole::Wal, data, amt, off, pgno);
    }
    return fail(k, StoreFault::Layout, SQLITE_IOERR_WRITE);
  }

  // --- rollback journal ---
  // A page record is a 4-byte page number, the page, a 4-byte checksum; its
  // page starts 4 bytes past an 8-aligned offset, which no journal header or
  // other field of page size does.

  static bool journal_page(sqlite3_int64 off) { return off >= 4 && off % 8 == 4; }

  static int journal_read(FileState& st, void* out, int amt, sqlite3_int64 off) {
    StoreKeys& k = *st.keys;
    if (valid_page_size(static_cast<std::uint32_t>(amt)) && journal_page(off)) {
      int rc = ensure_keys(k);
      if (rc != SQLITE_OK) return rc;
      if (static_cast<std::uint32_t>(amt) == k.page_size_) {
        return read_page(st, FileRole::Journal, out, amt, off - 4, 4, 0, true, false);
      }
    }
    return real_read(st.real, out, amt, off);
  }

  static int journal_write(FileState& st, const void* data, int amt, sqlite3_int64 off) {
    StoreKeys& k = *st.keys;
    if (amt == 4) {
      st.last_prefix_offset = off;
      st.last_prefix_pgno = get_be32(static_cast<const std::uint8_t*>(data));
      return real_write(st.real, data, amt, off);
    }
    if (valid_page_size(static_cast<std::uint32_t>(amt)) && journal_page(off)) {
      int rc = ensure_keys(k);
      if (rc != SQLITE_OK) return rc;
      if (static_cast<std::uint32_t>(amt) != k.page_size_) return fail(k, StoreFault::Layout, SQLITE_IOERR_WRITE);
      std::uint32_t pgno = st.last_prefix_pgno;
      if (st.last_prefix_offset != off - 4) {
        std::uint8_t hdr[4];
        rc = real_read(st.real, hdr, 4, off - 4);
        if (rc != SQLITE_OK) return rc;
        pgno = get_be32(hdr);
      }
      return write_page(st, FileRole::Journal, data, amt, off, pgno);
    }
    return real_write(st.real, data, amt, off);
  }

  static void attach_main(StoreKeys& k, sqlite3_file* real) { k.main_real_ = real; }
  static void detach_main(StoreKeys& k) {
    k.main_real_ = nullptr;
    k.wipe_();
  }
};

namespace {

using A = SealedVfsAccess;

int x_close(sqlite3_file* f) {
  FileState* st = reinterpret_cast<SealedFile*>(f)->state;
  const int rc = st->real->pMethods->xClose(st->real);
  if (st->role == FileRole::Database) A::detach_main(*st->keys);
  delete st;
  reinterpret_cast<SealedFile*>(f)->state = nullptr;
  return rc;
}

int x_read(sqlite3_file* f, void* out, int amt, sqlite3_int64 off) {
  FileState& st = state_of(f);
  switch (st.role) {
    case FileRole::Database: return A::db_read(st, out, amt, off);
    case FileRole::Wal: return A::wal_read(st, out, amt, off);
    case FileRole::Journal: return A::journal_read(st, out, amt, off);
  }
  return SQLITE_IOERR_READ;
}

int x_write(sqlite3_file* f, const void* data, int amt, sqlite3_int64 off) {
  FileState& st = state_of(f);
  switch (st.role) {
    case FileRole::Database: return A::db_write(st, data, amt, off);
    case FileRole::Wal: return A::wal_write(st, data, amt, off);
    case FileRole::Journal: return A::journal_write(st, data, amt, off);
  }
  return SQLITE_IOERR_WRITE;
}

sqlite3_file* R(sqlite3_file* f) { return state_of(f).real; }

int x_truncate(sqlite3_file* f, sqlite3_int64 size) { return R(f)->pMethods->xTruncate(R(f), size); }
int x_sync(sqlite3_file* f, int flags) { return R(f)->pMethods->xSync(R(f), flags); }
int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return R(f)->pMethods->xFileSize(R(f), size); }
int x_lock(sqlite3_file* f, int lock) { return R(f)->pMethods->xLock(R(f), lock); }
int x_unlock(sqlite3_file* f, int lock) { return R(f)->pMethods->xUnlock(R(f), lock); }
int x_check_reserved(sqlite3_file* f, int* out) { return R(f)->pMethods->xCheckReservedLock(R(f), out); }
int x_file_control(sqlite3_file* f, int op, void* arg) {
  // Memory-mapped reads would bypass decryption.
  if (op == SQLITE_FCNTL_MMAP_SIZE) {
    if (arg != nullptr) *static_cast<sqlite3_int64*>(arg) = 0;
    return SQLITE_OK;
  }
  return R(f)->pMethods->xFileControl(R(f), op, arg);
}
int x_sector_size(sqlite3_file* f) { return R(f)->pMethods->xSectorSize(R(f)); }
int x_device_characteristics(sqlite3_file* f) {
  return R(f)->pMethods->xDeviceCharacteristics(R(f));
}
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return R(f)->pMethods->xShmMap(R(f), region, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return R(f)->pMethods->xShmLock(R(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { R(f)->pMethods->xShmBarrier(R(f)); }
int x_shm_unmap(sqlite3_file* f, int del) { return R(f)->pMethods->xShmUnmap(R(f), del); }

// Version 2: no xFetch, so SQLite never maps the sealed file into memory.
const sqlite3_io_methods kMethods = {
    2,           x_close,          x_read,        x_write,
    x_truncate,  x_sync,           x_file_size,   x_lock,
    x_unlock,    x_check_reserved, x_file_control, x_sector_size,
    x_device_characteristics, x_shm_map, x_shm_lock, x_shm_barrier,
    x_shm_unmap, nullptr,          nullptr};

sqlite3_vfs* real_vfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

int x_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* sf = reinterpret_cast<SealedFile*>(f);
  sf->base.pMethods = nullptr;
  sf->state = nullptr;
  std::shared_ptr<StoreKeys> keys;
  FileRole role;
  if ((flags & SQLITE_OPEN_MAIN_DB) != 0) {
    if (t_pending_keys == nullptr || *t_pending_keys == nullptr || name == nullptr) return SQLITE_CANTOPEN;
    keys = std::move(*t_pending_keys);
    role = FileRole::Database;
  } else if ((flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) != 0 && name != nullptr) {
    sqlite3_file* main = sqlite3_database_file_object(name);
    if (main == nullptr || main->pMethods != &kMethods) return SQLITE_CANTOPEN;
    keys = state_of(main).keys;
    role = (flags & SQLITE_OPEN_WAL) != 0 ? FileRole::Wal : FileRole::Journal;
  } else {
    // Temporary files, statement journals and super-journals would hold pages
    // in the clear; the store keeps them in memory instead.
    return SQLITE_CANTOPEN;
  }
  sqlite3_file* real = real_of(f);
  std::memset(real, 0, static_cast<std::size_t>(real_vfs(vfs)->szOsFile));
  const int rc = real_vfs(vfs)->xOpen(real_vfs(vfs), name, real, flags, out_flags);
  if (rc != SQLITE_OK) {
    if (real->pMethods != nullptr) real->pMethods->xClose(real);
    if (role == FileRole::Database && t_pending_keys != nullptr) *t_pending_keys = std::move(keys);
    return rc;
  }
  auto* st = new FileState;
  st->role = role;
  st->real = real;
  st->keys = std::move(keys);
  if (role == FileRole::Database) A::attach_main(*st->keys, real);
  sf->state = st;
  sf->base.pMethods = &kMethods;
  return SQLITE_OK;
}

int x_delete(sqlite3_vfs* v, const char* name, int sync) {
  return real_vfs(v)->xDelete(real_vfs(v), name, sync);
}
int x_access(sqlite3_vfs* v, const char* name, int flags, int* out) {
  return real_vfs(v)->xAccess(real_vfs(v), name, flags, out);
}
int x_full_pathname(sqlite3_vfs* v, const char* name, int n, char* out) {
  return real_vfs(v)->xFullPathname(real_vfs(v), name, n, out);
}
void* x_dl_open(sqlite3_vfs*, const char*) { return nullptr; }
void x_dl_error(sqlite3_vfs*, int n, char* out) {
  if (n > 0) out[0] = 0;
}
void (*x_dl_sym(sqlite3_vfs*, void*, const char*))(void) { return nullptr; }
void x_dl_close(sqlite3_vfs*, void*) {}
int x_randomness(sqlite3_vfs* v, int n, char* out) { return real_vfs(v)->xRandomness(real_vfs(v), n, out); }
int x_sleep(sqlite3_vfs* v, int us) { return real_vfs(v)->xSleep(real_vfs(v), us); }
int x_current_time(sqlite3_vfs* v, double* out) { return real_vfs(v)->xCurrentTime(real_vfs(v), out); }
int x_get_last_error(sqlite3_vfs* v, int n, char* out) {
  return real_vfs(v)->xGetLastError(real_vfs(v), n, out);
}
int x_current_time_int64(sqlite3_vfs* v, sqlite3_int64* out) {
  return real_vfs(v)->xCurrentTimeInt64(real_vfs(v), out);
}

sqlite3_vfs g_vfs;

}  // namespace

StoreKeys::StoreKeys(std::span<const std::uint8_t, kStoreKeySize> store_key) {
  std::copy(store_key.begin(), store_key.end(), store_key_.begin());
}

StoreKeys::~StoreKeys() { wipe_(); }

void StoreKeys::wipe_() {
  OPENSSL_cleanse(store_key_.data(), store_key_.size());
  cipher_.wipe();
  if (!scratch_.empty()) OPENSSL_cleanse(scratch_.data(), scratch_.size());
  wiped_ = true;
}

bool register_sealed_vfs() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (base == nullptr || base->iVersion < 2) return;
    g_vfs.iVersion = 2;
    g_vfs.szOsFile = static_cast<int>(sizeof(SealedFile)) + base->szOsFile;
    g_vfs.mxPathname = base->mxPathname;
    g_vfs.zName = kSealedVfsName;
    g_vfs.pAppData = base;
    g_vfs.xOpen = x_open;
    g_vfs.xDelete = x_delete;
    g_vfs.xAccess = x_access;
    g_vfs.xFullPathname = x_full_pathname;
    g_vfs.xDlOpen = x_dl_open;
    g_vfs.xDlError = x_dl_error;
    g_vfs.xDlSym = x_dl_sym;
    g_vfs.xDlClose = x_dl_close;
    g_vfs.xRandomness = x_randomness;
    g_vfs.xSleep = x_sleep;
    g_vfs.xCurrentTime = x_current_time;
    g_vfs.xGetLastError = x_get_last_error;
    g_vfs.xCurrentTimeInt64 = x_current_time_int64;
    ok = sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK;
  });
  return ok;
}

SealedOpenScope::SealedOpenScope(std::shared_ptr<StoreKeys> keys) {
  t_pending_keys = new std::shared_ptr<StoreKeys>(std::move(keys));
}

SealedOpenScope::~SealedOpenScope() {
  delete t_pending_keys;
  t_pending_keys = nullptr;
}

}  // namespace matrix::store
