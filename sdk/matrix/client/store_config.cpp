#include "matrix/client/store_config.hpp"

#include <future>

namespace matrix {

namespace {

// Small page cache and WAL limit: an account's stores sit beside many others
// in a desktop session.
constexpr std::string_view kLowMemoryPragmas = "PRAGMA cache_size = -2000; PRAGMA journal_size_limit = 1048576;";

Result<store::Database> open_database(const std::filesystem::path& path,
                                      std::array<std::uint8_t, store::kStoreKeySize> key, const char* name) {
  auto db = store::Database::open(path, key);
  if (!db.ok()) return std::move(db).error().with_context(std::string("open ") + name + " store");
  if (auto st = db->exec(kLowMemoryPragmas); !st.ok())
    return std::move(st).error().with_context(std::string("open ") + name + " store");
  return db;
}

Result<std::shared_ptr<store::MediaStore>> open_media(const std::filesystem::path& path,
                                                      std::array<std::uint8_t, store::kStoreKeySize> key) {
  auto media = store::MediaStore::open(path, key);
  if (!media.ok()) return std::move(media).error().with_context("open media store");
  return std::shared_ptr<store::MediaStore>(std::move(*media));
}

}  // namespace

Result<StoreConfig> StoreConfig::open(const std::filesystem::path& folder,
                                      std::span<const std::uint8_t, store::kStoreKeySize> key_view) {
  std::array<std::uint8_t, store::kStoreKeySize> key{};
  std::copy(key_view.begin(), key_view.end(), key.begin());
  auto state = std::async(std::launch::async, open_database, folder / kStateFile, key, "state");
  auto events = std::async(std::launch::async, open_database, folder / kEventCacheFile, key, "event cache");
  auto media = std::async(std::launch::async, open_media, folder / kMediaFile, key);
  auto crypto = std::async(std::launch::async, open_database, folder / kCryptoFile, key, "crypto");
  // Every open is waited for, so no thread outlives this call; the first
  // failure in store order is the one reported.
  auto state_db = state.get();
  auto events_db = events.get();
  auto media_store = media.get();
  auto crypto_db = crypto.get();
  key.fill(0);
  if (!state_db.ok()) return std::move(state_db).error();
  if (!events_db.ok()) return std::move(events_db).error();
  if (!media_store.ok()) return std::move(media_store).error();
  if (!crypto_db.ok()) return std::move(crypto_db).error();
  StoreConfig config;
  config.folder = folder;
  config.state = std::move(*state_db);
  config.event_cache = std::move(*events_db);
  config.media = std::move(*media_store);
  config.crypto = std::move(*crypto_db);
  return config;
}

}  // namespace matrix
