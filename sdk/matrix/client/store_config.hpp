#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "matrix/core/result.hpp"
#include "matrix/store/database.hpp"
#include "matrix/store/media_store.hpp"

namespace matrix {

// The four encrypted SQLite stores of one account, all in one folder and
// sealed with the account's store key. Move-only.
struct StoreConfig {
  static constexpr const char* kStateFile = "state.db";
  static constexpr const char* kEventCacheFile = "event_cache.db";
  static constexpr const char* kMediaFile = "media.db";
  static constexpr const char* kCryptoFile = "crypto.db";

  std::filesystem::path folder;
  store::Database state;
  store::Database event_cache;
  std::shared_ptr<store::MediaStore> media;
  store::Database crypto;

  // Opens (or creates) the four stores of `folder` at the same time. The
  // first store that fails to open, for example because its file was sealed
  // with another key, fails the whole call with its error; nothing opened is
  // kept.
  static Result<StoreConfig> open(const std::filesystem::path& folder,
                                  std::span<const std::uint8_t, store::kStoreKeySize> key);
};

}  // namespace matrix
