#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Page sealing for the encrypted store VFS. Every page of a database, its WAL
// and its rollback journal is sealed with AES-256-GCM; the last kReserveBytes
// of each page (SQLite's per-page reserved space) hold what the seal needs:
//
//   [ ciphertext ... | nonce (12) | tag (16) | key check (8, page 1 only) ]
//
// Page 1 of the database file keeps its bytes 16..23 (page size, file format
// versions, reserve, payload fractions) in the clear so the file's layout can
// be read before anything is decrypted, and stores the file's random salt in
// place of the 16-byte "SQLite format 3" magic. Both are bound into the seal as
// associated data, together with the file role and the page number, so pages
// cannot be moved between positions or files.

namespace matrix::store {

inline constexpr std::size_t kStoreKeySize = 32;
inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kKeyCheckSize = 8;
inline constexpr std::size_t kReserveBytes = kNonceSize + kTagSize + kKeyCheckSize;
// Bytes of database page 1 stored unencrypted: salt + layout fields.
inline constexpr std::size_t kClearHeaderSize = 24;

// Which file a page lives in; part of each page's associated data.
enum class FileRole : std::uint8_t { Database = 'D', Wal = 'W', Journal = 'J' };

enum class OpenResult {
  Ok,
  // The tag or the layout does not verify: the bytes were changed.
  Corrupt,
  // The page is intact as far as can be told, but the key is not the store's.
  KeyMismatch,
};

// What a database file's first bytes say about its layout.
enum class HeaderKind { Empty, Sealed, PlainSqlite, Unknown };

struct HeaderInfo {
  HeaderKind kind = HeaderKind::Unknown;
  std::uint32_t page_size = 0;
  std::array<std::uint8_t, kSaltSize> salt{};
};

// Reads the clear part of database page 1 (`bytes` holds at least its first
// kClearHeaderSize bytes, or fewer for an empty or truncated file).
HeaderInfo parse_header(std::span<const std::uint8_t> bytes);

bool valid_page_size(std::uint32_t page_size);

// Keys and cipher contexts of one open database and its companion files. Key
// material is wiped by wipe() and on destruction.
class PageCipher {
 public:
  PageCipher();
  ~PageCipher();
  PageCipher(const PageCipher&) = delete;
  PageCipher& operator=(const PageCipher&) = delete;

  // Derives the page key for the file with `salt` from the 32-byte store key.
  bool init(std::span<const std::uint8_t, kStoreKeySize> store_key,
            std::span<const std::uint8_t, kSaltSize> salt);
  bool ready() const { return ready_; }
  const std::array<std::uint8_t, kSaltSize>& salt() const { return salt_; }
  void wipe();

  // Seals `page` (page_size bytes of plaintext as SQLite wrote it) into `out`
  // (page_size bytes). Returns false when the cipher fails or the page breaks
  // the layout (page 1 with another reserve size or no SQLite magic).
  bool seal(FileRole role, std::uint32_t pgno, std::span<const std::uint8_t> page,
            std::span<std::uint8_t> out);
  // Opens a sealed page into `out`; the reserved bytes of `out` are zero.
  OpenResult open(FileRole role, std::uint32_t pgno, std::span<const std::uint8_t> sealed,
                  std::span<std::uint8_t> out);

 private:
  struct Contexts;
  bool is_clear_page_(FileRole role, std::uint32_t pgno) const;
  void make_aad_(FileRole role, std::uint32_t pgno, std::span<const std::uint8_t> disk_page,
                 std::uint8_t* aad, std::size_t& aad_len) const;

  Contexts* ctx_;
  bool ready_ = false;
  std::array<std::uint8_t, kSaltSize> salt_{};
  std::array<std::uint8_t, kKeyCheckSize> key_check_{};
};

// The key check value stored on page 1: a short value derived from the store
// key alone, so a wrong key can be told apart from a damaged page.
std::array<std::uint8_t, kKeyCheckSize> key_check_value(
    std::span<const std::uint8_t, kStoreKeySize> store_key);

// Checks a whole sealed database page 1 against `store_key` without SQLite.
OpenResult verify_first_page(std::span<const std::uint8_t, kStoreKeySize> store_key,
                             std::span<const std::uint8_t> page1);

// 16 bytes of SQLite's file magic, "SQLite format 3\0".
extern const std::array<std::uint8_t, 16> kSqliteMagic;

}  // namespace matrix::store
