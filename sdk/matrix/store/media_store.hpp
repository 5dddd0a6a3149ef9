#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>

#include "matrix/core/result.hpp"
#include "matrix/store/database.hpp"

namespace matrix::store {

// Limits of the media cache. An unset limit does not apply.
struct MediaRetentionPolicy {
  std::optional<std::uint64_t> max_cache_size;
  std::optional<std::uint64_t> max_file_size;
  std::optional<std::chrono::seconds> last_access_expiry;
  std::optional<std::chrono::seconds> cleanup_frequency;

  // True when no size or expiry limit is set (the clean-up interval alone
  // limits nothing).
  bool has_no_limits() const { return !max_cache_size && !max_file_size && !last_access_expiry; }

  friend bool operator==(const MediaRetentionPolicy&, const MediaRetentionPolicy&) = default;
};

// The account's media cache database. Its users take lock() around a
// read-modify-write of the policy so that two of them cannot interleave.
class MediaStore {
 public:
  static Result<std::unique_ptr<MediaStore>> open(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t, kStoreKeySize> key,
                                                 const OpenOptions& options = {});

  std::unique_lock<std::mutex> lock() { return std::unique_lock(lock_); }

  Result<MediaRetentionPolicy> retention_policy();
  Status set_retention_policy(const MediaRetentionPolicy& policy);

  // Closes the database after a write in progress; later calls fail with
  // "store closed".
  void close();

 private:
  explicit MediaStore(Database db) : db_(std::move(db)) {}

  std::mutex lock_;
  std::mutex db_mutex_;
  Database db_;
};

}  // namespace matrix::store
