#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "matrix/store/page_cipher.hpp"

struct sqlite3_file;

namespace matrix::store {

// Name under which the encrypting VFS is registered with SQLite.
inline constexpr char kSealedVfsName[] = "morvane-sealed";

// Why the VFS refused a file, for a clear error above SQLite's generic codes.
enum class StoreFault : int { None, KeyMismatch, NotEncrypted, Corrupt, Layout };

// The key state one connection's database, WAL and journal share. Created by
// the opener and handed to the VFS with SealedOpenScope.
class StoreKeys {
 public:
  explicit StoreKeys(std::span<const std::uint8_t, kStoreKeySize> store_key);
  ~StoreKeys();
  StoreKeys(const StoreKeys&) = delete;
  StoreKeys& operator=(const StoreKeys&) = delete;

  StoreFault fault() const { return fault_.load(); }
  bool wiped() const { return wiped_; }

 private:
  friend struct SealedVfsAccess;
  void wipe_();

  std::array<std::uint8_t, kStoreKeySize> store_key_{};
  bool wiped_ = false;
  PageCipher cipher_;
  // The salt in the cipher was made here and not yet written to the file.
  bool salt_provisional_ = false;
  bool layout_ok_ = false;
  std::uint32_t page_size_ = 0;
  sqlite3_file* main_real_ = nullptr;
  std::vector<std::uint8_t> scratch_;
  std::atomic<StoreFault> fault_{StoreFault::None};
};

// Registers the VFS with SQLite (once per process). False when SQLite refuses.
bool register_sealed_vfs();

// While alive, the next main database this thread opens through the VFS uses
// `keys`. A main database opened without one is refused, so nothing is ever
// written through this VFS unencrypted.
class SealedOpenScope {
 public:
  explicit SealedOpenScope(std::shared_ptr<StoreKeys> keys);
  ~SealedOpenScope();
  SealedOpenScope(const SealedOpenScope&) = delete;
  SealedOpenScope& operator=(const SealedOpenScope&) = delete;
};

}  // namespace matrix::store
