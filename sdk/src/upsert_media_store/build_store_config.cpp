#include "upsert_media_store/build_store_config.hpp"

namespace morvane_sdk_ffi::upsert_media_store {

matrix::Result<matrix::StoreConfig> build_store_config(const SqliteStoreSettings& settings) {
  if (!settings.key) return matrix::Error::refused("no store key: the account's stores are not opened without one");
  return matrix::StoreConfig::open(settings.folder, *settings.key);
}

}  // namespace morvane_sdk_ffi::upsert_media_store
