// Opening and closing the engine's own stores: "app_cache.db",
// "search_index.db" and "thread_read_state.db" in the account's data folder.

#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "client/app_cache_db.hpp"
#include "client/client_ffi.hpp"
#include "client/presence_poll.hpp"
#include "client/search/search_db.hpp"
#include "client/thread_read_db.hpp"

namespace morvane_sdk_ffi::client {

namespace {

// Loads what the app cache keeps in memory, then hands the connection to the
// slot. A cache that does not open leaves the backfill times and the
// presence refusals as they were.
void open_app_cache_into(backfill::AppCacheSlot& slot, const std::filesystem::path& folder,
                         backfill::StoreKeyView key, backfill::BackfillPreviews& previews,
                         sync::PresenceForbidden& forbidden) {
  auto db = backfill::open_app_cache_db(folder, key);
  if (!db) return;
  backfill::load_backfill_ts_conn(*db, previews);
  auto refused = backfill::load_presence_forbidden_conn(*db);
  {
    std::lock_guard lock(forbidden.mutex);
    for (auto& user : refused)
      if (sync::is_user_id(user)) forbidden.users.insert(std::move(user));
  }
  std::lock_guard lock(slot.mutex);
  slot.db = std::move(db);
}

void open_search_into(search::SearchSlot& slot, const std::filesystem::path& folder, backfill::StoreKeyView key) {
  auto db = backfill::open_search_db(folder, key);
  if (!db) return;
  std::lock_guard lock(slot.mutex);
  slot.db = std::move(db);
}

// The markers are complete before the connection is visible, so whoever
// finds the connection also finds every stored marker.
void open_thread_read_into(backfill::ThreadReadSlot& slot, const std::filesystem::path& folder,
                           backfill::StoreKeyView key, backfill::ThreadReadMarkers& markers) {
  auto db = backfill::open_thread_read_db(folder, key);
  if (!db) return;
  {
    std::unique_lock lock(markers.mutex);
    backfill::apply_thread_read_rows(markers.by_thread, backfill::load_thread_read_markers_conn(*db));
  }
  std::lock_guard lock(slot.mutex);
  slot.db = std::move(db);
}

}  // namespace

void ClientFfi::open_local_stores() {
  backfill::close_store_slot(*app_cache_db_);
  backfill::close_store_slot(*search_index_db_);
  backfill::close_store_slot(*thread_read_db_);
  {
    std::lock_guard lock(media_fetched_->mutex);
    media_fetched_->cache.clear();
  }
  // No key, no stores: they hold message text and are never kept unsealed.
  const auto key = store_key();
  if (!key) return;
  const auto folder = data_dir();
  open_app_cache_into(*app_cache_db_, folder, *key, *backfill_previews_, *presence_forbidden_);
  open_search_into(*search_index_db_, folder, *key);
  open_thread_read_into(*thread_read_db_, folder, *key, *thread_read_markers_);
}

void ClientFfi::open_app_cache_store() {
  backfill::close_store_slot(*app_cache_db_);
  const auto key = store_key();
  if (!key) return;
  open_app_cache_into(*app_cache_db_, data_dir(), *key, *backfill_previews_, *presence_forbidden_);
}

void ClientFfi::close_app_cache_store() { backfill::close_store_slot(*app_cache_db_); }

}  // namespace morvane_sdk_ffi::client
